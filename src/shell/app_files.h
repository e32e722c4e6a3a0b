#pragma once

// What the app scheme answers, the same for every backend: the embedded UI's files, and the
// start page with the host's answers to its first questions once it can have them.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace vorn::shell {

struct AppFile {
  // 200, or the status to refuse with: 400 for a malformed address, 404 for no such file, 500
  // for a damaged one.
  int status = 200;
  std::string bytes;
  std::string mime_type;
  // The start page waits for the host's answers: nothing is served yet.
  bool waits = false;
};

// The file `uri` names. The start page comes with `answers` (and `picture`) when they can be
// given; when not, it waits (`waits`) if `may_wait`, else it comes as it is and asks itself.
AppFile app_file(std::string_view uri, const std::function<std::optional<Json>()>& answers,
                 const std::function<std::optional<std::string>()>& picture, bool may_wait);

}  // namespace vorn::shell
