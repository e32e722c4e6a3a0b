#include "ai/commands.h"

#include <vector>

namespace vorn::ai {

namespace {

Outcome reply_ai_err(const Error& e) { return reply_err(e.to_json()); }

// Chat messages come from the web UI; each needs both texts, and only those two are passed on.
Expected<std::vector<ChatMessage>> read_messages(const Json& messages) {
  std::vector<ChatMessage> out;
  for (const auto& m : messages) {
    const bool usable = m.is_object() && m.contains("role") && m["role"].is_string() &&
                        m.contains("content") && m["content"].is_string();
    if (!usable) {
      return fail(
          "invalid argument `messages` for command `ai_chat`: expected objects with string "
          "members `role` and `content`");
    }
    out.push_back({m["role"].get<std::string>(), m["content"].get<std::string>()});
  }
  return out;
}

}  // namespace

Config load_config(db::DbState& db) {
  const auto stored = db::kv_get(*db.lock(), kConfigKey);
  return stored ? parse_config(*stored) : Config{};
}

Outcome config_get(db::DbState& db) { return reply_ok(public_config(load_config(db))); }

Outcome config_set(db::DbState& db, const Json& cfg) {
  // Load, change and store under one hold of the lock, so two changes made at the same time
  // both land member by member.
  auto conn = db.lock();
  const auto stored = db::kv_get(*conn, kConfigKey);
  auto changed = apply_set(stored ? parse_config(*stored) : Config{}, cfg);
  if (!changed) {
    return reply_err("invalid argument `cfg` for command `ai_config_set`: " + changed.error());
  }
  if (auto st = db::kv_set(*conn, kConfigKey, config_text(*changed)); !st) {
    return reply_ai_err({"bad_response", st.error()});
  }
  return reply_ok(public_config(*changed));
}

Outcome models(http::Client& http, db::DbState& db, const Limits& limits) {
  auto ids = list_models(http, load_config(db), limits);
  if (!ids) return reply_ai_err(ids.error());
  return reply_ok(Json(*ids));
}

Outcome chat(http::Client& http, db::DbState& db, Platform& platform, const Json& messages,
             const std::string& token, const std::optional<std::string>& model,
             const Limits& limits) {
  auto list = read_messages(messages);
  if (!list) return reply_err(list.error());
  auto emit_delta = [&platform, &token](std::string_view text) {
    platform.emit("ai-delta", Json{{"token", token}, {"text", std::string(text)}});
  };
  auto done = stream_completion(http, load_config(db), *list, model, emit_delta, limits);
  if (!done) {
    const Error& e = done.error();
    platform.emit("ai-error", Json{{"token", token}, {"code", e.code}, {"detail", e.detail}});
    return reply_ai_err(e);
  }
  return reply_ok(done->to_json());
}

Outcome test(http::Client& http, db::DbState& db, const Limits& limits) {
  auto done =
      stream_completion(http, load_config(db), {{"user", "ping"}}, std::nullopt, {}, limits);
  return done ? reply_ok(done->to_json()) : reply_ai_err(done.error());
}

void register_commands(CommandTable& t, http::Client& http, db::DbState& db, Platform& platform) {
  using namespace arg;
  t.add<>("ai_config_get", Lane::Inline, {}, [&db] { return config_get(db); });
  t.add<Object>("ai_config_set", Lane::Inline, {"cfg"},
                [&db](Json cfg) { return config_set(db, cfg); });
  t.add<>("ai_models", Lane::Ai, {}, [&http, &db] { return models(http, db); });
  t.add<Array, Str, OptStr>(
      "ai_chat", Lane::Ai, {"messages", "token", "model"},
      [&http, &db, &platform](Json messages, std::string token, std::optional<std::string> model) {
        return chat(http, db, platform, messages, token, model);
      });
  t.add<>("ai_test", Lane::Ai, {}, [&http, &db] { return test(http, db); });
}

}  // namespace vorn::ai
