#pragma once

// The tray icon and its menu through the AppIndicator service.

#include <functional>
#include <memory>
#include <string>

#include "app_icon.h"
#include "base/expected.h"
#include "base/json.h"

namespace vorn::shell {

// The tray icon "main" with its menu ("show", "quit") in the desktop's language. The icon is
// the default window icon.
class Tray {
 public:
  // Receives the id of the chosen menu item.
  using MenuHandler = std::function<void(const std::string& item_id)>;

  static Expected<std::unique_ptr<Tray>> create(MenuHandler on_menu);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  struct Parts;
  explicit Tray(std::unique_ptr<Parts> parts);

 private:
  std::unique_ptr<Parts> parts_;
};

}  // namespace vorn::shell
