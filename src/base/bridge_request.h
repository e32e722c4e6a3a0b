#pragma once

// The reading of one call from the page, before it reaches the command table.

#include <string>
#include <string_view>

#include "base/json.h"

namespace vorn {

// One call as the page's half of the bridge sends it: {"id": string or number, "cmd": string,
// "args": any JSON, an empty object when left out}.
struct BridgeRequest {
  Json id;
  std::string cmd;
  Json args;
};

// Why a request cannot run, with the id to answer it under: read from the request's top level
// even when the rest cannot be parsed (too deep, a broken string in the arguments), so the page's
// promise is settled instead of waiting for ever; null when no id could be read at all.
struct BadRequest {
  Json id;
  std::string error;
};

Expected<BridgeRequest, BadRequest> parse_bridge_request(std::string_view text);

}  // namespace vorn
