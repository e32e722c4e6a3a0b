#include "app_instance.h"

#include <thread>

#include "base/os/wide.h"
#include "desktop_session.h"

namespace vorn::shell {

namespace {

// Tells our hand-over from any other WM_COPYDATA a program might send to the window.
constexpr ULONG_PTR kHandOverTag = 0x564f524e;  // "VORN"
// Room for the longest address the page accepts; anything larger is not ours.
constexpr DWORD kMaxHandOverBytes = 4096;

std::wstring window_class(const std::wstring& name) { return name + L".instance"; }

}  // namespace

struct AppInstance::Listener {
  Hooks hooks;
  std::wstring class_name;
  HWND window = nullptr;

  ~Listener() {
    if (window != nullptr) DestroyWindow(window);
    UnregisterClassW(class_name.c_str(), GetModuleHandleW(nullptr));
  }

  // Any program of the session can send this, so the text is checked here again.
  void received(const COPYDATASTRUCT& data) {
    if (data.dwData != kHandOverTag || data.cbData > kMaxHandOverBytes) return;
    if (hooks.raise) hooks.raise();
    if (data.cbData == 0 || data.lpData == nullptr) return;
    const std::string address(static_cast<const char*>(data.lpData), data.cbData);
    if (is_deep_link_text(address) && hooks.open_link) hooks.open_link(address);
  }

  static LRESULT CALLBACK procedure(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Listener*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (msg == WM_COPYDATA && self != nullptr) {
      self->received(*reinterpret_cast<const COPYDATASTRUCT*>(lparam));
      return TRUE;
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
  }
};

AppInstance::AppInstance(std::wstring name) : name_(std::move(name)) {}

AppInstance::~AppInstance() {
  listener_.reset();
  if (mutex_ != nullptr) CloseHandle(mutex_);
}

Expected<AppInstance::Role> AppInstance::claim(Hooks hooks) {
  // "Local\": one copy per session; another session of the same user is kept off the stores by
  // the lock file in the app data folder.
  const std::wstring mutex_name = L"Local\\" + name_;
  mutex_ = CreateMutexW(nullptr, FALSE, mutex_name.c_str());
  if (mutex_ == nullptr) return fail("single instance: " + os::error_text(GetLastError()));
  if (GetLastError() == ERROR_ALREADY_EXISTS) return Role::Remote;

  auto listener = std::make_unique<Listener>();
  listener->hooks = std::move(hooks);
  listener->class_name = window_class(name_);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &Listener::procedure;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = listener->class_name.c_str();
  if (RegisterClassExW(&wc) == 0) return fail("single instance: " + os::error_text(GetLastError()));
  listener->window = CreateWindowExW(0, wc.lpszClassName, name_.c_str(), 0, 0, 0, 0, 0,
                                     HWND_MESSAGE, nullptr, wc.hInstance, listener.get());
  if (listener->window == nullptr)
    return fail("single instance: " + os::error_text(GetLastError()));
  listener_ = std::move(listener);
  return Role::Primary;
}

Status AppInstance::hand_over(const std::optional<std::string>& link,
                              std::chrono::milliseconds wait) {
  const std::wstring cls = window_class(name_);
  const auto deadline = std::chrono::steady_clock::now() + wait;
  HWND target = nullptr;
  while ((target = FindWindowExW(HWND_MESSAGE, nullptr, cls.c_str(), nullptr)) == nullptr) {
    if (std::chrono::steady_clock::now() >= deadline)
      return fail("single instance: the running copy has no window to hand over to");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Windows lets only the program the user just started take the foreground; this passes the
  // right on to the copy that shows the window.
  DWORD owner = 0;
  GetWindowThreadProcessId(target, &owner);
  AllowSetForegroundWindow(owner);

  const std::string text = link.value_or("");
  COPYDATASTRUCT data{};
  data.dwData = kHandOverTag;
  data.cbData = static_cast<DWORD>(text.size());
  data.lpData = text.empty() ? nullptr : const_cast<char*>(text.data());
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  DWORD_PTR result = 0;
  if (SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                          SMTO_ABORTIFHUNG | SMTO_BLOCK,
                          static_cast<UINT>(std::max<long long>(left.count(), 1000)), &result) == 0)
    return fail("single instance: the running copy did not answer");
  return ok_status();
}

}  // namespace vorn::shell
