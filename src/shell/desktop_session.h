#pragma once

// What the program takes from the desktop session it starts in, free of GTK so the rules can be
// tested on their own: the one argument it accepts (a vorn: address to hand to the page), the
// language of its own native texts, the lock that keeps a second copy off the stores, and
// whether the machine has a graphics processor for the web view to draw with.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "util.h"

namespace vorn::shell {

// Whether `text` may be handed to the page's deep-link entry: a "vorn:" address (the scheme in
// any case, as URI schemes are), at most 2048 bytes of valid UTF-8 without control characters.
// The page decides what the address means; this only keeps other text away from it.
bool is_deep_link_text(std::string_view text);

// The first argument that passes `is_deep_link_text`; every other argument is ignored.
std::optional<std::string> deep_link_from_args(std::span<const std::string> args);

// The language of the window shell's own texts (tray menu, dialog buttons).
enum class DesktopLanguage { English, Chinese };

// Follows the locale the way gettext picks a message language: LC_ALL, else LC_MESSAGES, else
// LANG; when that locale is neither unset nor "C"/"POSIX", the first entry of LANGUAGE wins.
// Chinese for any "zh" locale, English for everything else.
DesktopLanguage desktop_language(const std::optional<std::string>& lc_all,
                                 const std::optional<std::string>& lc_messages,
                                 const std::optional<std::string>& lang,
                                 const std::optional<std::string>& language);

// The same, from this process's environment.
DesktopLanguage desktop_language_of_process();

// Whether the machine gives the web view a graphics processor to draw with: a DRM render node
// ("renderD" followed by its number) in `dri_dir`. Without one, GL on Linux is a software
// rasterizer, and drawing the page through it costs more time and memory than drawing it on the
// CPU directly.
bool has_render_node(const std::filesystem::path& dri_dir = "/dev/dri");

// The window shell's own texts in one language.
struct ShellTexts {
  const char* tray_show;
  const char* tray_quit;
  const char* ok;
  const char* cancel;
  // Shown when another session of the same user already runs Vorn on the same stores.
  const char* running_elsewhere;
};
const ShellTexts& shell_texts(DesktopLanguage language);

// An exclusive lock on a file, held until the object goes away (or the process ends, however it
// ends). Two opens of the same file conflict even within one process.
class FileLock {
 public:
  // The lock when it was free; nothing when another holder has it; an error when the file
  // cannot be opened or created.
  static Expected<std::optional<FileLock>> try_acquire(const std::filesystem::path& file);
  FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// The lock file in the app data folder that the running copy holds.
inline constexpr const char* kInstanceLockName = "vorn.lock";

}  // namespace vorn::shell
