#pragma once

// The tray icon with its menu ("show", "quit") and the balloon the host's notifications use.

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "base/expected.h"

namespace vorn::shell {

class Tray {
 public:
  // Receives the id of the chosen item: "show" or "quit". Window thread.
  using MenuHandler = std::function<void(const std::string& item)>;

  static Expected<std::unique_ptr<Tray>> create(HICON icon, MenuHandler on_menu);
  ~Tray();  // removes the icon
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // A desktop notification from the icon. Texts longer than the shell takes are shortened.
  void notify(const std::string& title, const std::string& body);

  struct Parts;
  explicit Tray(std::unique_ptr<Parts> parts);

 private:
  std::unique_ptr<Parts> parts_;
};

// `text` cut to at most `max_units` UTF-16 units (the shell's fixed fields, their terminator
// not counted) without splitting a surrogate pair; "…" marks a cut.
std::wstring fit_field(const std::wstring& text, size_t max_units);

}  // namespace vorn::shell
