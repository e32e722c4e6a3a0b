#include "main_window.h"

#include <memory>
#include <vector>

#include "base/os/wide.h"
#include "window_placement.h"

namespace vorn::shell {

namespace fs = std::filesystem;

namespace {

constexpr const wchar_t* kClass = L"pub.vorn.client.main";
// A drag or resize sends a stream of changes; the file is written once things settle.
constexpr UINT_PTR kSaveTimer = 1;
constexpr UINT kSaveDelayMs = 500;

struct WindowState {
  MainWindowHooks hooks;
  std::optional<fs::path> placement_file;
  WindowPlacement placement;  // the size and place when neither maximised nor minimised
  bool save_due = false;
};

std::vector<Rect> monitor_work_areas() {
  std::vector<Rect> areas;
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
        MONITORINFO info{};
        info.cbSize = sizeof(info);
        if (GetMonitorInfoW(monitor, &info)) {
          const RECT& r = info.rcWork;
          reinterpret_cast<std::vector<Rect>*>(data)->push_back(
              {r.left, r.top, r.right - r.left, r.bottom - r.top});
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&areas));
  return areas;
}

void save_placement(HWND hwnd, WindowState& s) {
  KillTimer(hwnd, kSaveTimer);
  s.save_due = false;
  if (s.placement_file) write_placement_file(*s.placement_file, s.placement);
}

void schedule_save(HWND hwnd, WindowState& s) {
  if (!s.placement_file || s.save_due) return;
  s.save_due = true;
  SetTimer(hwnd, kSaveTimer, kSaveDelayMs, nullptr);
}

// A maximised window keeps the size and place it had before, so unmaximising after the next
// start restores them.
void note_placement(HWND hwnd, WindowState& s) {
  const bool maximized = IsZoomed(hwnd) != FALSE;
  if (!maximized && !IsIconic(hwnd)) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    s.placement.width = r.right - r.left;
    s.placement.height = r.bottom - r.top;
    s.placement.position = std::pair{static_cast<int>(r.left), static_cast<int>(r.top)};
  }
  if (!IsIconic(hwnd)) s.placement.maximized = maximized;
  schedule_save(hwnd, s);
}

LRESULT CALLBACK procedure(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* s = reinterpret_cast<WindowState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (s == nullptr) return DefWindowProcW(hwnd, msg, wparam, lparam);
  switch (msg) {
    case WM_SIZE:
      if (wparam != SIZE_MINIMIZED && s->hooks.resized) {
        RECT client{};
        GetClientRect(hwnd, &client);
        s->hooks.resized(client);
      }
      note_placement(hwnd, *s);
      return 0;
    case WM_MOVE:
      note_placement(hwnd, *s);
      return 0;
    case WM_GETMINMAXINFO: {
      const UINT dpi = GetDpiForWindow(hwnd);
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      info->ptMinTrackSize.x = MulDiv(kMinWindowWidth, static_cast<int>(dpi), 96);
      info->ptMinTrackSize.y = MulDiv(kMinWindowHeight, static_cast<int>(dpi), 96);
      return 0;
    }
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(hwnd, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_ACTIVATE:
      if (s->hooks.focus_changed) s->hooks.focus_changed(LOWORD(wparam) != WA_INACTIVE);
      break;
    case WM_TIMER:
      if (wparam == kSaveTimer) save_placement(hwnd, *s);
      return 0;
    case WM_DESTROY: {
      if (s->save_due) save_placement(hwnd, *s);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      std::unique_ptr<WindowState> owned(s);
      if (owned->hooks.closed) owned->hooks.closed();
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

}  // namespace

Expected<HWND> create_main_window(HICON icon, MainWindowHooks hooks,
                                  std::optional<fs::path> placement_file) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = procedure;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hIcon = icon;
  wc.hIconSm = icon;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = kClass;
  if (RegisterClassExW(&wc) == 0) return fail("main window: " + os::error_text(GetLastError()));

  auto state = std::make_unique<WindowState>();
  state->hooks = std::move(hooks);
  state->placement_file = std::move(placement_file);
  // The saved size is in the screen's pixels; the default is 800 x 600 at the screen's scale.
  const int scale = static_cast<int>(GetDpiForSystem());
  WindowPlacement p;
  p.width = MulDiv(p.width, scale, 96);
  p.height = MulDiv(p.height, scale, 96);
  if (state->placement_file) {
    const std::string saved = read_placement_file(*state->placement_file);
    if (!saved.empty()) p = placement_from_saved(saved, monitor_work_areas());
  }
  state->placement = p;
  const int x = p.position ? p.position->first : CW_USEDEFAULT;
  const int y = p.position ? p.position->second : CW_USEDEFAULT;
  HWND hwnd = CreateWindowExW(0, kClass, L"vorn", WS_OVERLAPPEDWINDOW, x, y, p.width, p.height,
                              nullptr, nullptr, wc.hInstance, state.get());
  if (hwnd == nullptr) return fail("main window: " + os::error_text(GetLastError()));
  state.release();  // the window owns it now, until WM_DESTROY
  ShowWindow(hwnd, p.maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
  UpdateWindow(hwnd);
  return hwnd;
}

void show_and_focus(HWND window) {
  if (IsIconic(window))
    ShowWindow(window, SW_RESTORE);
  else
    ShowWindow(window, SW_SHOW);
  SetForegroundWindow(window);
}

}  // namespace vorn::shell
