// Which names are safe to put under a folder, by the rules of each system.

#include "base/os/paths.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace vorn::os {

namespace {

bool is_device_name(std::string_view name) {
  // The device is named by what comes before the first dot: "nul.txt" is NUL too.
  std::string stem(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static constexpr std::array<std::string_view, 4> kFixed = {"CON", "PRN", "AUX", "NUL"};
  if (std::find(kFixed.begin(), kFixed.end(), stem) != kFixed.end()) return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
         stem[3] >= '0' && stem[3] <= '9';
}

bool windows_allows(std::string_view name) {
  for (unsigned char c : name) {
    if (c < 0x20 ||
        std::string_view("<>:\"|?*").find(static_cast<char>(c)) != std::string_view::npos)
      return false;
  }
  if (name.back() == '.' || name.back() == ' ') return false;
  return !is_device_name(name);
}

}  // namespace

bool is_plain_name(std::string_view name, NameRules rules) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
  return rules == NameRules::Posix || windows_allows(name);
}

}  // namespace vorn::os
