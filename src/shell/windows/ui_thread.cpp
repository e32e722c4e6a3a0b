#include "ui_thread.h"

#include <windows.h>

#include <atomic>
#include <map>
#include <memory>

#include "base/os/wide.h"

namespace vorn::shell {

namespace {

constexpr UINT kRunJob = WM_APP + 1;
std::atomic<HWND> ui_window{nullptr};
// Timers of the window thread, touched there only.
std::map<UINT_PTR, std::function<void()>> timers;
UINT_PTR next_timer = 1;

LRESULT CALLBACK procedure(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == kRunJob) {
    std::unique_ptr<std::function<void()>> job(reinterpret_cast<std::function<void()>*>(lparam));
    (*job)();
    return 0;
  }
  if (msg == WM_TIMER) {
    KillTimer(hwnd, wparam);
    auto found = timers.find(wparam);
    if (found == timers.end()) return 0;
    auto job = std::move(found->second);
    timers.erase(found);
    job();
    return 0;
  }
  if (msg == WM_DESTROY) ui_window.store(nullptr);
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

}  // namespace

Status start_ui_thread() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = procedure;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"pub.vorn.client.jobs";
  if (RegisterClassExW(&wc) == 0) return fail("window thread: " + os::error_text(GetLastError()));
  HWND window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                wc.hInstance, nullptr);
  if (window == nullptr) return fail("window thread: " + os::error_text(GetLastError()));
  ui_window.store(window);
  return ok_status();
}

void run_on_ui(std::function<void()> job) {
  HWND window = ui_window.load();
  if (window == nullptr) return;
  auto owned = std::make_unique<std::function<void()>>(std::move(job));
  if (PostMessageW(window, kRunJob, 0, reinterpret_cast<LPARAM>(owned.get()))) owned.release();
}

void run_on_ui_after(std::chrono::milliseconds delay, std::function<void()> job) {
  HWND window = ui_window.load();
  if (window == nullptr) return;
  const UINT_PTR id = next_timer++;
  if (SetTimer(window, id, static_cast<UINT>(delay.count()), nullptr) == 0) return;
  timers.emplace(id, std::move(job));
}

}  // namespace vorn::shell
