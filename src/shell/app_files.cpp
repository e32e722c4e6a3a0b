#include "app_files.h"

#include "assets.h"
#include "bridge_script.h"
#include "url_policy.h"

namespace vorn::shell {

namespace {

AppFile refused(int status) {
  AppFile file;
  file.status = status;
  return file;
}

}  // namespace

AppFile app_file(std::string_view uri, const std::function<std::optional<Json>()>& answers,
                 const std::function<std::optional<std::string>()>& picture, bool may_wait) {
  const auto path = app_asset_path(uri);
  if (!path) return refused(400);
  const EmbeddedAsset* asset = find_asset(kUiAssets, *path);
  if (asset == nullptr) return refused(404);
  std::optional<std::string> bytes = inflate_asset(*asset);
  if (!bytes) return refused(500);
  if (*path == "/index.html" && answers) {
    if (auto page = start_page(*bytes, answers, picture)) {
      bytes = std::move(page);
    } else if (may_wait) {
      AppFile later;
      later.waits = true;
      return later;
    }
  }
  AppFile file;
  file.bytes = std::move(*bytes);
  file.mime_type = asset->mime_type;
  return file;
}

}  // namespace vorn::shell
