#pragma once

// The service's objects turned into store records: a member of another JSON type than expected
// counts as missing, so a malformed answer can never fail a whole run.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "net/fields.h"
#include "store/store.h"

namespace vorn::sync {

using net::bool_field;
using net::int_field;
using net::list_field;
using net::string_field;

db::ConversationRecord conversation_from(const Json& c);
db::FriendRecord friend_from(const Json& f);
db::FriendRequestRecord friend_request_from(const Json& r);
db::MemberRecord member_from(const Json& m);
db::MessageRecord message_from(const Json& m, const std::string& conv_id);

// "/api/conversations/" + the id as one encoded path segment.
std::string conversation_path(std::string_view conv_id);

inline Json nullable(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }
inline Json nullable(const std::optional<int64_t>& v) { return v ? Json(*v) : Json(nullptr); }

}  // namespace vorn::sync
