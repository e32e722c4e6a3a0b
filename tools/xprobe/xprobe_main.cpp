// vorn-xprobe: small X11 checks for the native smoke test.
//
//   vorn-xprobe wait-window TITLE SECONDS           prints "WIDTHxHEIGHT" once it is mapped
//   vorn-xprobe wait-colour TITLE RRGGBB SHARE SECONDS
//                                                   waits until at least SHARE (0..1) of the
//                                                   window shows that colour
//   vorn-xprobe wait-detail TITLE SECONDS           waits until the window shows more than one
//                                                   colour (something was drawn)
//   vorn-xprobe close TITLE                         asks the window to close (WM_DELETE_WINDOW)
//   vorn-xprobe geometry TITLE                      prints where the window is on the screen
//                                                   as WIDTHxHEIGHT+X+Y (a crop for ImageMagick)
//   vorn-xprobe resize TITLE WIDTH HEIGHT           sets the window's size
//   vorn-xprobe click TITLE X Y [right]             clicks at (X, Y) inside the window, with the
//                                                   left button or the right one
//   vorn-xprobe key KEYSYM                          presses a key ("Return", "Escape") in the
//                                                   window that has the keyboard focus
//   vorn-xprobe unfocus                             takes the keyboard focus from every window
//   vorn-xprobe wait-focus TITLE SECONDS            waits until the window has the focus
//   vorn-xprobe share TITLE RRGGBB                  prints the share of the window in that colour
//   vorn-xprobe count TITLE                         prints how many windows carry the title
//
// Exit status: 0 when the condition was met, 1 when it was not, 2 on a usage error.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "xprobe.h"

namespace {

using namespace std::chrono;
using vorn::xprobe::Probe;

int usage() {
  std::fprintf(stderr,
               "usage: vorn-xprobe wait-window TITLE SECONDS\n"
               "       vorn-xprobe wait-colour TITLE RRGGBB SHARE SECONDS\n"
               "       vorn-xprobe wait-detail TITLE SECONDS\n"
               "       vorn-xprobe close TITLE\n"
               "       vorn-xprobe geometry TITLE\n"
               "       vorn-xprobe resize TITLE WIDTH HEIGHT\n"
               "       vorn-xprobe click TITLE X Y [right]\n"
               "       vorn-xprobe key KEYSYM\n"
               "       vorn-xprobe unfocus\n"
               "       vorn-xprobe wait-focus TITLE SECONDS\n"
               "       vorn-xprobe share TITLE RRGGBB\n"
               "       vorn-xprobe count TITLE\n");
  return 2;
}

milliseconds seconds_arg(const std::string& s) {
  return milliseconds(static_cast<long>(std::stod(s) * 1000));
}

int wait_window(Probe& d, const std::string& title, milliseconds timeout) {
  auto w = vorn::xprobe::poll([&] { return d.find_window(title); }, timeout);
  if (!w) {
    std::fprintf(stderr, "vorn-xprobe: no window \"%s\"\n", title.c_str());
    return 1;
  }
  const auto size = d.window_size(*w);
  if (!size) return 1;
  std::printf("%dx%d\n", size->width, size->height);
  return 0;
}

int wait_colour(Probe& d, const std::string& title, unsigned long rgb, double want,
                milliseconds timeout) {
  double last = 0;
  auto met = vorn::xprobe::poll(
      [&]() -> std::optional<bool> {
        auto w = d.find_window(title);
        auto share = w ? d.colour_share(*w, rgb) : std::nullopt;
        if (share) last = *share;
        if (share && *share >= want) return true;
        return std::nullopt;
      },
      timeout, milliseconds(50));
  if (!met) {
    std::fprintf(stderr,
                 "vorn-xprobe: window \"%s\" shows #%06lx on %.3f of its area, wanted %.3f\n",
                 title.c_str(), rgb, last, want);
    return 1;
  }
  std::printf("%.3f\n", last);
  return 0;
}

int wait_detail(Probe& d, const std::string& title, milliseconds timeout) {
  auto met = vorn::xprobe::poll(
      [&]() -> std::optional<bool> {
        auto w = d.find_window(title);
        auto detail = w ? d.has_detail(*w) : std::nullopt;
        if (detail && *detail) return true;
        return std::nullopt;
      },
      timeout, milliseconds(50));
  if (!met) {
    std::fprintf(stderr, "vorn-xprobe: window \"%s\" shows nothing but one colour\n",
                 title.c_str());
    return 1;
  }
  return 0;
}

int close_window(Probe& d, const std::string& title) {
  auto w = d.find_window(title);
  if (!w) {
    std::fprintf(stderr, "vorn-xprobe: no window \"%s\"\n", title.c_str());
    return 1;
  }
  return d.request_close(*w) ? 0 : 1;
}

int geometry(Probe& d, const std::string& title) {
  auto w = d.find_window(title);
  auto g = w ? d.geometry(*w) : std::nullopt;
  if (!g) {
    std::fprintf(stderr, "vorn-xprobe: no window \"%s\"\n", title.c_str());
    return 1;
  }
  std::printf("%dx%d+%d+%d\n", g->width, g->height, g->x, g->y);
  return 0;
}

int resize(Probe& d, const std::string& title, int width, int height) {
  auto w = d.find_window(title);
  if (!w) {
    std::fprintf(stderr, "vorn-xprobe: no window \"%s\"\n", title.c_str());
    return 1;
  }
  return d.resize(*w, width, height) ? 0 : 1;
}

int click(Probe& d, const std::string& title, int x, int y, bool right) {
  auto w = d.find_window(title);
  if (!w) {
    std::fprintf(stderr, "vorn-xprobe: no window \"%s\"\n", title.c_str());
    return 1;
  }
  const auto size = d.window_size(*w);
  if (!size || x < 0 || y < 0 || x >= size->width || y >= size->height) {
    std::fprintf(stderr, "vorn-xprobe: (%d, %d) is outside the window \"%s\"\n", x, y,
                 title.c_str());
    return 1;
  }
  if (!d.click(*w, x, y, right ? 3 : 1)) {
    std::fprintf(stderr, "vorn-xprobe: the X server cannot fake pointer events (no XTest)\n");
    return 1;
  }
  return 0;
}

int wait_focus(Probe& d, const std::string& title, milliseconds timeout) {
  auto met = vorn::xprobe::poll(
      [&]() -> std::optional<bool> {
        auto w = d.find_window(title);
        if (w && d.has_focus(*w)) return true;
        return std::nullopt;
      },
      timeout, milliseconds(50));
  if (!met) {
    std::fprintf(stderr, "vorn-xprobe: window \"%s\" did not get the focus\n", title.c_str());
    return 1;
  }
  return 0;
}

int share(Probe& d, const std::string& title, unsigned long rgb) {
  auto w = d.find_window(title);
  auto s = w ? d.colour_share(*w, rgb) : std::nullopt;
  if (!s) {
    std::fprintf(stderr, "vorn-xprobe: no window \"%s\"\n", title.c_str());
    return 1;
  }
  std::printf("%.3f\n", *s);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  if (a.empty()) return usage();
  Probe d;
  if (!d.ok()) {
    std::fprintf(stderr, "vorn-xprobe: cannot open the display\n");
    return 2;
  }
  try {
    if (a[0] == "wait-window" && a.size() == 3) return wait_window(d, a[1], seconds_arg(a[2]));
    if (a[0] == "wait-colour" && a.size() == 5) {
      return wait_colour(d, a[1], std::stoul(a[2], nullptr, 16), std::stod(a[3]),
                         seconds_arg(a[4]));
    }
    if (a[0] == "wait-detail" && a.size() == 3) return wait_detail(d, a[1], seconds_arg(a[2]));
    if (a[0] == "close" && a.size() == 2) return close_window(d, a[1]);
    if (a[0] == "geometry" && a.size() == 2) return geometry(d, a[1]);
    if (a[0] == "resize" && a.size() == 4) {
      return resize(d, a[1], std::stoi(a[2]), std::stoi(a[3]));
    }
    if (a[0] == "key" && a.size() == 2) {
      if (d.key(a[1])) return 0;
      std::fprintf(stderr, "vorn-xprobe: cannot press \"%s\" (no XTest, or no such key)\n",
                   a[1].c_str());
      return 1;
    }
    if (a[0] == "unfocus" && a.size() == 1) {
      d.focus_root();
      return 0;
    }
    if (a[0] == "wait-focus" && a.size() == 3) return wait_focus(d, a[1], seconds_arg(a[2]));
    if (a[0] == "share" && a.size() == 3) return share(d, a[1], std::stoul(a[2], nullptr, 16));
    if (a[0] == "count" && a.size() == 2) {
      std::printf("%d\n", d.count_windows(a[1]));
      return 0;
    }
    if (a[0] == "click" && (a.size() == 4 || (a.size() == 5 && a[4] == "right"))) {
      return click(d, a[1], std::stoi(a[2]), std::stoi(a[3]), a.size() == 5);
    }
  } catch (const std::exception&) {
    return usage();
  }
  return usage();
}
