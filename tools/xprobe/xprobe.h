#pragma once

// Looks at an X display the way a person would: which windows exist, what they show, clicking
// into one, and closing one as a window manager does. Shared by the probe tool and the start-up
// benchmark.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace vorn::xprobe {

struct ImageDeleter {
  void operator()(XImage* img) const {
    if (img != nullptr) XDestroyImage(img);
  }
};

class Probe {
 public:
  // Opens $DISPLAY; check ok() before use.
  Probe();
  ~Probe();
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  bool ok() const { return dpy_ != nullptr; }

  // A mapped window whose title (_NET_WM_NAME or WM_NAME) is exactly `title`.
  std::optional<Window> find_window(const std::string& title);

  struct Size {
    int width;
    int height;
  };
  std::optional<Size> window_size(Window w);

  struct Region {
    int x, y, width, height;
  };

  // The share (0..1) of the window's pixels (or those of `region`, clipped to the window) that
  // have exactly the colour 0xRRGGBB.
  std::optional<double> colour_share(Window w, unsigned long rgb,
                                     std::optional<Region> region = std::nullopt);

  // Whether the window shows more than one colour (anything at all drawn on its background).
  // Looks at every pixel, so a few dots of text are enough.
  std::optional<bool> has_detail(Window w);

  // Whether the keyboard focus is on `w` or inside it.
  bool has_focus(Window w);
  // Moves the keyboard focus away from every application window, to the root window.
  void focus_root();

  // Asks the window to close (WM_DELETE_WINDOW), as a window manager's close button does.
  bool request_close(Window w);

  // Where the window lies on the screen (the root window's coordinates) and its size.
  std::optional<Region> geometry(Window w);

  // Sets the window's size, as a window manager does when the user drags its border.
  bool resize(Window w, int width, int height);

  // Moves the pointer to (x, y) inside `w` and presses and releases `button` (1 left, 3 right)
  // there. Goes through the XTest extension, so the server treats it as a real pointer: it moves,
  // the window gets enter and motion first, and a menu opened by the press can grab it; an
  // event made with XSendEvent does none of that. False when the server has no XTest.
  bool click(Window w, int x, int y, unsigned button);

  // Presses and releases the key `keysym` names ("Return", "Escape", "a") through XTest, into
  // whichever window has the keyboard focus. False when the server has no XTest or no such key.
  bool key(const std::string& keysym);

  // How many mapped windows carry exactly `title`.
  int count_windows(const std::string& title);

 private:
  std::unique_ptr<XImage, ImageDeleter> grab(Window w, std::optional<Region> region = std::nullopt);
  std::optional<Window> search(Window parent, const std::string& title, int depth);
  int count(Window parent, const std::string& title, int depth);
  std::optional<std::string> title_of(Window w);
  ::Display* dpy_;
};

using Clock = std::chrono::steady_clock;

// Polls `probe` every `step` until it returns a value or `timeout` passes.
template <class F>
auto poll(F probe, std::chrono::milliseconds timeout,
          std::chrono::milliseconds step = std::chrono::milliseconds(10)) -> decltype(probe()) {
  const auto end = Clock::now() + timeout;
  for (;;) {
    if (auto v = probe()) return v;
    if (Clock::now() >= end) return {};
    std::this_thread::sleep_for(step);
  }
}

}  // namespace vorn::xprobe
