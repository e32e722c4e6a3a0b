#pragma once

// The five AI commands: the stored provider configuration and the requests made with it. Each
// command reads the configuration afresh and holds the database lock only while loading or
// storing it, never during a request.

#include <optional>
#include <string>

#include "ai/client.h"
#include "base/command_table.h"
#include "base/platform.h"
#include "store/store.h"

namespace vorn::ai {

inline constexpr const char* kConfigKey = "ai_config";
// The configuration holds the provider key, which never reaches the page: the AI commands are
// its only door, and the page's own key-value commands refuse it with this text.
inline constexpr const char* kConfigKeyRefused =
    "the key `ai_config` is reachable only through the AI commands";

Config load_config(db::DbState& db);

Outcome config_get(db::DbState& db);
Outcome config_set(db::DbState& db, const Json& cfg);
// The requests go out on `http`, a client of the AI's own.
Outcome models(http::Client& http, db::DbState& db, const Limits& limits = {});
// Emits "ai-delta" for every piece of the answer and "ai-error" once before answering an error.
Outcome chat(http::Client& http, db::DbState& db, Platform& platform, const Json& messages,
             const std::string& token, const std::optional<std::string>& model,
             const Limits& limits = {});
// The same request with a one-line conversation; emits nothing.
Outcome test(http::Client& http, db::DbState& db, const Limits& limits = {});

// Adds the five commands; the requests run on the AI lane.
void register_commands(CommandTable& table, http::Client& http, db::DbState& db,
                       Platform& platform);

}  // namespace vorn::ai
