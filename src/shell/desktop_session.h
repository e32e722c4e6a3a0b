#pragma once

// What the program takes from the desktop session it starts in, free of any toolkit and OS so
// every backend shares them: the one argument it accepts (a vorn: address to hand to the page)
// and the language of its own native texts. The OS side (the locale read from the process, the
// lock file, the graphics check) is in the platform's folder.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/expected.h"
#include "base/json.h"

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

// The window shell's own texts in one language.
struct ShellTexts {
  const char* tray_show;
  const char* tray_quit;
  const char* ok;
  const char* cancel;
  // Shown when another session of the same user already runs Vorn on the same stores.
  const char* running_elsewhere;
  // Windows: the web view's runtime is not installed, or the program's loader for it is gone.
  const char* needs_webview_runtime;
  const char* loader_missing;
  // The runtime is there but made no web view; the reason follows on a line of its own.
  const char* web_view_failed;
};
const ShellTexts& shell_texts(DesktopLanguage language);

}  // namespace vorn::shell
