#include "xprobe.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <memory>

namespace vorn::xprobe {

namespace {

// A missing window is an ordinary outcome here (windows come and go while we look), not a
// reason for Xlib's default handler to end the process.
int ignore_errors(::Display*, XErrorEvent*) { return 0; }

struct XFreeDeleter {
  void operator()(void* p) const {
    if (p != nullptr) XFree(p);
  }
};

// One colour channel scaled to 0..255, whatever the visual's layout.
unsigned long channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  const int shift = __builtin_ctzl(mask);
  return ((pixel & mask) >> shift) * 255 / (mask >> shift);
}

}  // namespace

Probe::Probe() : dpy_(XOpenDisplay(nullptr)) { XSetErrorHandler(ignore_errors); }

Probe::~Probe() {
  if (dpy_ != nullptr) XCloseDisplay(dpy_);
}

std::optional<std::string> Probe::title_of(Window w) {
  const Atom utf8 = XInternAtom(dpy_, "UTF8_STRING", False);
  const Atom net_name = XInternAtom(dpy_, "_NET_WM_NAME", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* raw = nullptr;
  if (XGetWindowProperty(dpy_, w, net_name, 0, 1024, False, utf8, &type, &format, &count, &after,
                         &raw) == Success &&
      raw != nullptr) {
    std::unique_ptr<unsigned char, XFreeDeleter> data(raw);
    if (type == utf8 && format == 8) return std::string(reinterpret_cast<char*>(raw), count);
  }
  char* name = nullptr;
  if (XFetchName(dpy_, w, &name) && name != nullptr) {
    std::unique_ptr<char, XFreeDeleter> owned(name);
    return std::string(name);
  }
  return std::nullopt;
}

std::optional<Window> Probe::search(Window parent, const std::string& title, int depth) {
  Window root_ret = 0, parent_ret = 0;
  Window* children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(dpy_, parent, &root_ret, &parent_ret, &children, &n)) return std::nullopt;
  std::unique_ptr<Window, XFreeDeleter> owned(children);
  for (unsigned int i = 0; i < n; ++i) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(dpy_, children[i], &attrs) || attrs.map_state != IsViewable) continue;
    if (title_of(children[i]) == title) return children[i];
    // A reparenting window manager puts the client one or two levels down.
    if (depth < 2) {
      if (auto w = search(children[i], title, depth + 1)) return w;
    }
  }
  return std::nullopt;
}

int Probe::count(Window parent, const std::string& title, int depth) {
  Window root_ret = 0, parent_ret = 0;
  Window* children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(dpy_, parent, &root_ret, &parent_ret, &children, &n)) return 0;
  std::unique_ptr<Window, XFreeDeleter> owned(children);
  int found = 0;
  for (unsigned int i = 0; i < n; ++i) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(dpy_, children[i], &attrs) || attrs.map_state != IsViewable) continue;
    if (title_of(children[i]) == title) {
      ++found;
    } else if (depth < 2) {
      found += count(children[i], title, depth + 1);
    }
  }
  return found;
}

int Probe::count_windows(const std::string& title) {
  return count(DefaultRootWindow(dpy_), title, 0);
}

std::optional<Window> Probe::find_window(const std::string& title) {
  return search(DefaultRootWindow(dpy_), title, 0);
}

std::optional<Probe::Size> Probe::window_size(Window w) {
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(dpy_, w, &attrs)) return std::nullopt;
  return Size{attrs.width, attrs.height};
}

std::unique_ptr<XImage, ImageDeleter> Probe::grab(Window w, std::optional<Region> region) {
  const auto size = window_size(w);
  if (!size) return nullptr;
  Region r = region.value_or(Region{0, 0, size->width, size->height});
  r.width = std::min(r.width, size->width - r.x);
  r.height = std::min(r.height, size->height - r.y);
  if (r.x < 0 || r.y < 0 || r.width <= 0 || r.height <= 0) return nullptr;
  return std::unique_ptr<XImage, ImageDeleter>(
      XGetImage(dpy_, w, r.x, r.y, static_cast<unsigned>(r.width), static_cast<unsigned>(r.height),
                AllPlanes, ZPixmap));
}

std::optional<double> Probe::colour_share(Window w, unsigned long rgb,
                                          std::optional<Region> region) {
  auto img = grab(w, region);
  if (!img) return std::nullopt;
  // Every 4th pixel in each direction: plenty to tell a painted page from a blank one.
  constexpr int kStep = 4;
  unsigned long hits = 0, seen = 0;
  for (int y = 0; y < img->height; y += kStep) {
    for (int x = 0; x < img->width; x += kStep) {
      const unsigned long p = XGetPixel(img.get(), x, y);
      const unsigned long colour = channel(p, img->red_mask) << 16 |
                                   channel(p, img->green_mask) << 8 | channel(p, img->blue_mask);
      hits += colour == rgb;
      ++seen;
    }
  }
  return static_cast<double>(hits) / static_cast<double>(seen);
}

std::optional<bool> Probe::has_detail(Window w) {
  auto img = grab(w);
  if (!img) return std::nullopt;
  const unsigned long first = XGetPixel(img.get(), 0, 0);
  for (int y = 0; y < img->height; ++y) {
    for (int x = 0; x < img->width; ++x) {
      if (XGetPixel(img.get(), x, y) != first) return true;
    }
  }
  return false;
}

bool Probe::has_focus(Window w) {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(dpy_, &focus, &revert);
  while (focus != 0 && focus != PointerRoot && focus != DefaultRootWindow(dpy_)) {
    if (focus == w) return true;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(dpy_, focus, &root, &parent, &children, &n)) return false;
    std::unique_ptr<Window, XFreeDeleter> owned(children);
    focus = parent;
  }
  return false;
}

void Probe::focus_root() {
  XSetInputFocus(dpy_, DefaultRootWindow(dpy_), RevertToNone, CurrentTime);
  XSync(dpy_, False);
}

bool Probe::request_close(Window w) {
  const Atom protocols = XInternAtom(dpy_, "WM_PROTOCOLS", False);
  const Atom del = XInternAtom(dpy_, "WM_DELETE_WINDOW", False);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = protocols;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(del);
  ev.xclient.data.l[1] = CurrentTime;
  const bool sent = XSendEvent(dpy_, w, False, NoEventMask, &ev) != 0;
  XFlush(dpy_);
  return sent;
}

std::optional<Probe::Region> Probe::geometry(Window w) {
  const auto size = window_size(w);
  int x = 0, y = 0;
  Window child = 0;
  if (!size || !XTranslateCoordinates(dpy_, w, DefaultRootWindow(dpy_), 0, 0, &x, &y, &child)) {
    return std::nullopt;
  }
  return Region{x, y, size->width, size->height};
}

bool Probe::resize(Window w, int width, int height) {
  if (width <= 0 || height <= 0) return false;
  XResizeWindow(dpy_, w, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XSync(dpy_, False);
  return true;
}

bool Probe::click(Window w, int x, int y, unsigned button) {
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(dpy_, &event_base, &error_base, &major, &minor)) return false;
  int root_x = 0, root_y = 0;
  Window child = 0;
  if (!XTranslateCoordinates(dpy_, w, DefaultRootWindow(dpy_), x, y, &root_x, &root_y, &child)) {
    return false;
  }
  XTestFakeMotionEvent(dpy_, -1, root_x, root_y, CurrentTime);
  XSync(dpy_, False);
  // A hand takes time between reaching a spot and pressing; the pause lets the window handle
  // the enter and motion (hover styles, the page's idea of the pointer) before the press.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  XTestFakeButtonEvent(dpy_, button, True, CurrentTime);
  XSync(dpy_, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  XTestFakeButtonEvent(dpy_, button, False, CurrentTime);
  XSync(dpy_, False);
  return true;
}

bool Probe::key(const std::string& keysym) {
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(dpy_, &event_base, &error_base, &major, &minor)) return false;
  const KeySym sym = XStringToKeysym(keysym.c_str());
  const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(dpy_, sym);
  if (code == 0) return false;
  XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
  XSync(dpy_, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
  XSync(dpy_, False);
  return true;
}

}  // namespace vorn::xprobe
