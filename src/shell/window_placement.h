#pragma once

// The main window's size, place and maximised state as kept between starts, free of GTK so the
// rules can be tested on their own. What is read back went through a file anyone can edit and
// screens that may have changed since, so it is checked before the window uses it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::shell {

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

struct WindowPlacement {
  int width = 800;
  int height = 600;
  // Where the window's top-left corner was; nothing lets the window manager choose.
  std::optional<std::pair<int, int>> position;
  bool maximized = false;
};

// The smallest size the web UI is laid out for.
inline constexpr int kMinWindowWidth = 480;
inline constexpr int kMinWindowHeight = 360;

// The file in the app data folder that keeps the placement.
inline constexpr const char* kWindowPlacementFile = "window.json";

// The placement to open with, from the saved text and the work areas of the monitors now
// attached. Anything unreadable falls back to the default (800 x 600, placed by the window
// manager); a size is brought within the minimum and the largest work area; a position is kept
// only when the window's top edge, where it is grabbed to move it, lies on a monitor.
WindowPlacement placement_from_saved(std::string_view saved, const std::vector<Rect>& work_areas);

// The text `placement_from_saved` reads.
std::string saved_placement_text(const WindowPlacement& placement);

// The placement file's text; empty when it is missing, unreadable or too large to be one.
std::string read_placement_file(const std::filesystem::path& file);

// Writes the file beside and moves it over, so a crash mid-write leaves the old file whole.
void write_placement_file(const std::filesystem::path& file, const WindowPlacement& placement);

}  // namespace vorn::shell
