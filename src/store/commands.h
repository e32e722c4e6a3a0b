#pragma once

// The store's own page commands: key-value entries, the signed-in user's store, the local
// lists, search, favorites and the removal of a conversation's history.

#include <optional>
#include <string>
#include <vector>

#include "base/command_table.h"
#include "base/platform.h"
#include "store/store.h"

namespace vorn::db {

// A key the page's key-value commands refuse, with the text of the refusal: its value is
// reachable only through the subsystem that owns it.
struct ReservedKey {
  std::string key;
  std::string refusal;
};

// `boot_error`: why the store could not be opened at start, if it could not; read at each call.
void register_commands(CommandTable& table, DbState& db, Platform& platform,
                       const std::optional<std::string>& boot_error,
                       std::vector<ReservedKey> reserved);

}  // namespace vorn::db
