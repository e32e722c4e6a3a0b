#include "assets.h"

#include <zlib.h>

#include <algorithm>

namespace vorn::shell {

const EmbeddedAsset* find_asset(const AssetTable& table, std::string_view path) {
  const EmbeddedAsset* end = table.items + table.count;
  const EmbeddedAsset* it = std::lower_bound(
      table.items, end, path,
      [](const EmbeddedAsset& a, std::string_view p) { return std::string_view(a.path) < p; });
  if (it == end || std::string_view(it->path) != path) return nullptr;
  return it;
}

std::optional<std::string> inflate_asset(const EmbeddedAsset& asset) {
  std::string out(asset.raw_size, '\0');
  uLongf out_len = static_cast<uLongf>(out.size());
  const int rc =
      uncompress(reinterpret_cast<Bytef*>(out.data()), &out_len,
                 reinterpret_cast<const Bytef*>(asset.data), static_cast<uLong>(asset.size));
  if (rc != Z_OK || out_len != asset.raw_size) return std::nullopt;
  out.resize(out_len);
  return out;
}

}  // namespace vorn::shell
