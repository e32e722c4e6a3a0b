#include "tray.h"

#include <shellapi.h>

#include "base/os/wide.h"
#include "windows_session.h"

namespace vorn::shell {

namespace {

constexpr UINT kTrayMessage = WM_APP + 2;
constexpr UINT kIconId = 1;
constexpr UINT kShowItem = 1;
constexpr UINT kQuitItem = 2;
constexpr const wchar_t* kClass = L"pub.vorn.client.tray";

}  // namespace

struct Tray::Parts {
  MenuHandler on_menu;
  HICON icon = nullptr;
  HWND window = nullptr;
  // Sent to every top-level window when the taskbar starts again (Explorer restarted): the
  // icon is gone then and has to be added again.
  UINT taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");

  ~Parts() {
    if (window != nullptr) {
      NOTIFYICONDATAW data = base();
      Shell_NotifyIconW(NIM_DELETE, &data);
      DestroyWindow(window);
    }
    UnregisterClassW(kClass, GetModuleHandleW(nullptr));
  }

  NOTIFYICONDATAW base() const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window;
    data.uID = kIconId;
    return data;
  }

  bool add() {
    NOTIFYICONDATAW data = base();
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = kTrayMessage;
    data.hIcon = icon;
    wcscpy_s(data.szTip, L"vorn");
    if (!Shell_NotifyIconW(NIM_ADD, &data)) return false;
    data.uVersion = NOTIFYICON_VERSION_4;
    Shell_NotifyIconW(NIM_SETVERSION, &data);
    return true;
  }

  // The menu speaks the desktop's language, whatever the page was set to.
  void show_menu(POINT at) {
    const ShellTexts& texts = shell_texts(desktop_language_of_process());
    HMENU menu = CreatePopupMenu();
    if (menu == nullptr) return;
    AppendMenuW(menu, MF_STRING, kShowItem, os::widen(texts.tray_show).c_str());
    AppendMenuW(menu, MF_STRING, kQuitItem, os::widen(texts.tray_quit).c_str());
    // Without the foreground the menu would not close when the user clicks elsewhere.
    SetForegroundWindow(window);
    const UINT chosen = static_cast<UINT>(TrackPopupMenuEx(
        menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, window, nullptr));
    PostMessageW(window, WM_NULL, 0, 0);
    DestroyMenu(menu);
    if (chosen == kShowItem) on_menu("show");
    if (chosen == kQuitItem) on_menu("quit");
  }

  static LRESULT CALLBACK procedure(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Parts*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self != nullptr && msg == kTrayMessage) {
      // Any click on the icon opens the menu: the icon has no action of its own.
      switch (LOWORD(lparam)) {
        case WM_CONTEXTMENU:
        case NIN_SELECT:
        case NIN_KEYSELECT:
          self->show_menu(
              POINT{static_cast<short>(LOWORD(wparam)), static_cast<short>(HIWORD(wparam))});
          break;
        default:
          break;
      }
      return 0;
    }
    if (self != nullptr && msg == self->taskbar_created) {
      self->add();
      return 0;
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
  }
};

Tray::Tray(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

Tray::~Tray() = default;

Expected<std::unique_ptr<Tray>> Tray::create(HICON icon, MenuHandler on_menu) {
  if (icon == nullptr) return fail("tray icon: the program has no icon");
  auto parts = std::make_unique<Parts>();
  parts->on_menu = std::move(on_menu);
  parts->icon = icon;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &Parts::procedure;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kClass;
  if (RegisterClassExW(&wc) == 0) return fail("tray icon: " + os::error_text(GetLastError()));
  // A hidden top-level window: message-only windows do not get the taskbar's broadcast.
  parts->window = CreateWindowExW(0, kClass, L"vorn tray", WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                                  nullptr, wc.hInstance, parts.get());
  if (parts->window == nullptr) return fail("tray icon: " + os::error_text(GetLastError()));
  if (!parts->add()) return fail("tray icon: the shell refused it");
  return std::make_unique<Tray>(std::move(parts));
}

void Tray::notify(const std::string& title, const std::string& body) {
  NOTIFYICONDATAW data = parts_->base();
  data.uFlags = NIF_INFO;
  data.dwInfoFlags = NIIF_USER | NIIF_LARGE_ICON;
  data.hBalloonIcon = parts_->icon;
  const std::wstring t = fit_field(os::widen(title), std::size(data.szInfoTitle) - 1);
  const std::wstring b = fit_field(os::widen(body), std::size(data.szInfo) - 1);
  wcsncpy_s(data.szInfoTitle, t.c_str(), _TRUNCATE);
  wcsncpy_s(data.szInfo, b.c_str(), _TRUNCATE);
  Shell_NotifyIconW(NIM_MODIFY, &data);
}

std::wstring fit_field(const std::wstring& text, size_t max_units) {
  if (text.size() <= max_units) return text;
  if (max_units == 0) return {};
  size_t keep = max_units - 1;  // room for the ellipsis
  // A high surrogate at the cut would be left without its pair.
  if (keep > 0 && text[keep - 1] >= 0xD800 && text[keep - 1] <= 0xDBFF) --keep;
  return text.substr(0, keep) + L"\u2026";
}

}  // namespace vorn::shell
