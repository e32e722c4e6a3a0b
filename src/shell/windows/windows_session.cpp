#include "windows_session.h"

#include <shellapi.h>

#include "base/os/wide.h"

namespace vorn::shell {

DesktopLanguage desktop_language_of_process() {
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE ? DesktopLanguage::Chinese
                                                                   : DesktopLanguage::English;
}

bool message_box(HWND owner, const std::string& text, BoxKind kind, bool with_cancel) {
  UINT flags = with_cancel ? MB_OKCANCEL : MB_OK;
  switch (kind) {
    case BoxKind::Information:
      flags |= MB_ICONINFORMATION;
      break;
    case BoxKind::Error:
      flags |= MB_ICONERROR;
      break;
    case BoxKind::Question:
      flags |= MB_ICONQUESTION;
      break;
  }
  // Without an owner the box would open behind whatever has the focus.
  if (owner == nullptr) flags |= MB_SETFOREGROUND | MB_TOPMOST;
  return MessageBoxW(owner, os::widen(text).c_str(), L"Vorn", flags) == IDOK;
}

void open_with_desktop(const std::string& uri) {
  ShellExecuteW(nullptr, L"open", os::widen(uri).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

Expected<std::optional<FileLock>> FileLock::try_acquire(const std::filesystem::path& file) {
  HANDLE h = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) return std::optional<FileLock>(FileLock(h));
  const DWORD error = GetLastError();
  if (error == ERROR_SHARING_VIOLATION) return std::optional<FileLock>();
  return fail(os::error_text(error));
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = std::exchange(other.handle_, INVALID_HANDLE_VALUE);
  }
  return *this;
}

FileLock::~FileLock() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

namespace {

struct Key {
  HKEY handle = nullptr;
  ~Key() {
    if (handle != nullptr) RegCloseKey(handle);
  }
};

}  // namespace

std::wstring autostart_command(const std::filesystem::path& exe) {
  return L"\"" + exe.wstring() + L"\"";
}

Status enable_autostart(const std::filesystem::path& exe) {
  Key key;
  LSTATUS st = RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                               &key.handle, nullptr);
  if (st != ERROR_SUCCESS) return fail(os::error_text(static_cast<DWORD>(st)));
  const std::wstring command = autostart_command(exe);
  st = RegSetValueExW(key.handle, kRunValue, 0, REG_SZ,
                      reinterpret_cast<const BYTE*>(command.c_str()),
                      static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  if (st != ERROR_SUCCESS) return fail(os::error_text(static_cast<DWORD>(st)));
  return ok_status();
}

Status disable_autostart() {
  Key key;
  LSTATUS st = RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &key.handle);
  if (st == ERROR_FILE_NOT_FOUND) return ok_status();
  if (st != ERROR_SUCCESS) return fail(os::error_text(static_cast<DWORD>(st)));
  st = RegDeleteValueW(key.handle, kRunValue);
  if (st != ERROR_SUCCESS && st != ERROR_FILE_NOT_FOUND)
    return fail(os::error_text(static_cast<DWORD>(st)));
  return ok_status();
}

bool autostart_enabled() {
  return RegGetValueW(HKEY_CURRENT_USER, kRunKey, kRunValue, RRF_RT_REG_SZ, nullptr, nullptr,
                      nullptr) == ERROR_SUCCESS;
}

}  // namespace vorn::shell
