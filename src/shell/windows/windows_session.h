#pragma once

// The Windows side of the desktop session: the language of the program's own texts, its message
// boxes, handing addresses to the desktop, the lock file that keeps a copy in another session
// off the stores, and the autostart entry.

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "base/expected.h"
#include "desktop_session.h"

namespace vorn::shell {

// Chinese when the user's display language is Chinese, English for everything else.
DesktopLanguage desktop_language_of_process();

enum class BoxKind { Information, Error, Question };

// A message box titled "Vorn" over `owner` (may be null); true when OK was chosen. The text is
// shown as it is. Runs a nested message loop: never call it inside a web view event handler.
bool message_box(HWND owner, const std::string& text, BoxKind kind, bool with_cancel = false);

// Hands a web or mail address to the desktop's default program; failures are ignored. Only
// call it with addresses url_action let out: the shell would start whatever a scheme names.
void open_with_desktop(const std::string& uri);

// An exclusive hold on a file (opened with no sharing), released when the object goes, or the
// process ends however it ends.
class FileLock {
 public:
  // The lock when it was free; nothing when another holder has it; an error otherwise.
  static Expected<std::optional<FileLock>> try_acquire(const std::filesystem::path& file);
  FileLock(FileLock&& other) noexcept
      : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(HANDLE handle) : handle_(handle) {}
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

inline constexpr const char* kInstanceLockName = "vorn.lock";

// --- autostart: the value "Vorn" under HKCU\...\CurrentVersion\Run starts the program with the
// session, with no arguments. Nothing in the program switches it; these exist for a settings
// screen (and the uninstaller removes the value).
inline constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const wchar_t* kRunValue = L"Vorn";

// The command line the entry holds: the program's path in quotes, nothing after it.
std::wstring autostart_command(const std::filesystem::path& exe);
Status enable_autostart(const std::filesystem::path& exe);
Status disable_autostart();
bool autostart_enabled();

}  // namespace vorn::shell
