// Paths as this program's text: UTF-8 both ways on every system. On Windows a path is wide, and
// std::filesystem's narrow forms would go through the ANSI code page, losing any character it
// lacks (a user profile named in Chinese, say), so nothing here uses them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vorn::os {

inline std::string utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

inline std::filesystem::path from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// Whether `name` can only ever mean one entry inside a folder: not empty, not "." or "..", no
// slash of either kind, no NUL; under the Windows rules also none of <>:"|?* or a control
// character (":" would open an alternate stream), no trailing dot or space (Windows drops
// them) and no device name such as CON or COM1, with or without an extension.
enum class NameRules { Posix, Windows };
bool is_plain_name(std::string_view name, NameRules rules);
NameRules native_name_rules();
inline bool is_plain_name(std::string_view name) {
  return is_plain_name(name, native_name_rules());
}

// The file this process runs from, resolved to the file itself rather than a link to it.
std::filesystem::path running_executable();

// The text of the last system error of this thread (errno, or GetLastError on Windows).
std::string last_error_text();

}  // namespace vorn::os
