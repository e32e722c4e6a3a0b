#include "window_placement.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "base/expected.h"
#include "base/json.h"
#include "base/os/files.h"

namespace vorn::shell {

namespace {

// How much of the window's top edge must be on a monitor for the user to grab and move it.
constexpr int kGrabWidth = 120;
constexpr int kGrabHeight = 32;

std::optional<int> int_member(const Json& j, const char* name) {
  const auto it = j.find(name);
  if (it == j.end() || !it->is_number_integer()) return std::nullopt;
  const auto v = it->get<int64_t>();
  if (v < -1'000'000 || v > 1'000'000) return std::nullopt;
  return static_cast<int>(v);
}

int overlap(int a0, int a1, int b0, int b1) {
  return std::max(0, std::min(a1, b1) - std::max(a0, b0));
}

bool top_edge_on_a_monitor(int x, int y, int width, const std::vector<Rect>& areas) {
  for (const auto& a : areas) {
    const int across = overlap(x, x + width, a.x, a.x + a.width);
    const int down = overlap(y, y + kGrabHeight, a.y, a.y + a.height);
    if (across >= std::min(kGrabWidth, width) && down >= kGrabHeight) return true;
  }
  return false;
}

}  // namespace

WindowPlacement placement_from_saved(std::string_view saved, const std::vector<Rect>& work_areas) {
  WindowPlacement p;
  const Json j = Json::parse(saved, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return p;
  const auto width = int_member(j, "width");
  const auto height = int_member(j, "height");
  if (!width || !height || *width <= 0 || *height <= 0) return p;

  int max_w = 0, max_h = 0;
  for (const auto& a : work_areas) {
    max_w = std::max(max_w, a.width);
    max_h = std::max(max_h, a.height);
  }
  // Without known monitors only the lower bound is certain.
  if (max_w <= 0 || max_h <= 0) max_w = max_h = 1'000'000;
  // On a screen smaller than the minimum the screen wins.
  p.width = std::clamp(*width, std::min(kMinWindowWidth, max_w), max_w);
  p.height = std::clamp(*height, std::min(kMinWindowHeight, max_h), max_h);

  const auto x = int_member(j, "x");
  const auto y = int_member(j, "y");
  if (x && y && top_edge_on_a_monitor(*x, *y, p.width, work_areas)) p.position = {*x, *y};

  const auto m = j.find("maximized");
  p.maximized = m != j.end() && m->is_boolean() && m->get<bool>();
  return p;
}

std::string saved_placement_text(const WindowPlacement& placement) {
  Json j = {
      {"width", placement.width}, {"height", placement.height}, {"maximized", placement.maximized}};
  if (placement.position) {
    j["x"] = placement.position->first;
    j["y"] = placement.position->second;
  }
  return j.dump() + "\n";
}

std::string read_placement_file(const std::filesystem::path& file) {
  // A placement is a line of JSON; anything larger is not one.
  constexpr std::uintmax_t kMaxPlacementBytes = 4096;
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec || size > kMaxPlacementBytes) return {};
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_placement_file(const std::filesystem::path& file, const WindowPlacement& placement) {
  std::filesystem::path tmp = file;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << saved_placement_text(placement);
    if (!out.flush()) return;
  }
  // A failure keeps the placement of the last start, which is all a lost write costs.
  (void)os::replace_file(tmp, file);
}

}  // namespace vorn::shell
