// The Windows forms of the tests' system checks: the DACL, a handle shared for deletion, and
// CreateProcessW.

#include <windows.h>
// (these need windows.h first)
#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "base/os/wide.h"
#include "os_check.h"

namespace vorn::testing {

namespace {

std::wstring sid_text(PSID sid) {
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return {};
  std::wstring out(text);
  LocalFree(text);
  return out;
}

std::wstring user_sid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  std::wstring out;
  if (GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
    out = sid_text(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
  CloseHandle(token);
  return out;
}

class HeldHandle : public HeldFile {
 public:
  explicit HeldHandle(HANDLE h) : h_(h) {}
  ~HeldHandle() override {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }

 private:
  HANDLE h_;
};

class StartedCopy : public RunningCopy {
 public:
  explicit StartedCopy(HANDLE process) : process_(process) {}
  ~StartedCopy() override {
    if (process_ == nullptr) return;
    WaitForSingleObject(process_, 120000);
    CloseHandle(process_);
  }
  bool running() const override {
    return process_ != nullptr && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
  }

 private:
  HANDLE process_;
};

}  // namespace

std::string owner_only_problem(const std::filesystem::path& path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  const DWORD rc = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                         nullptr, nullptr, &dacl, nullptr, &sd);
  if (rc != ERROR_SUCCESS) return "cannot read the ACL: " + os::error_text(rc);
  std::string problem;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(sd, &control, &revision);
  if (!(control & SE_DACL_PROTECTED)) problem += "inherits from its folder; ";
  const std::wstring user = user_sid();
  if (dacl == nullptr) problem += "no DACL: everyone may; ";
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    ACE_HEADER* header = nullptr;
    if (!GetAce(dacl, i, reinterpret_cast<void**>(&header))) continue;
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
    const std::wstring who = sid_text(&ace->SidStart);
    if (who != user && who != L"S-1-5-18") problem += os::narrow(who) + " may; ";
  }
  LocalFree(sd);
  return problem;
}

bool access_rules_are_kept() {
  static const bool kept = [] {
    wchar_t dir[MAX_PATH + 1];
    wchar_t file[MAX_PATH + 1];
    if (GetTempPathW(MAX_PATH, dir) == 0 || GetTempFileNameW(dir, L"acl", 0, file) == 0)
      return false;
    PSECURITY_DESCRIPTOR sd = nullptr;
    bool protected_after = false;
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;SY)", SDDL_REVISION_1,
                                                             &sd, nullptr)) {
      if (SetFileSecurityW(file, DACL_SECURITY_INFORMATION, sd)) {
        DWORD size = 0;
        GetFileSecurityW(file, DACL_SECURITY_INFORMATION, nullptr, 0, &size);
        std::vector<unsigned char> back(size);
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        if (size > 0 &&
            GetFileSecurityW(file, DACL_SECURITY_INFORMATION, back.data(), size, &size) &&
            GetSecurityDescriptorControl(back.data(), &control, &revision))
          protected_after = (control & SE_DACL_PROTECTED) != 0;
      }
      LocalFree(sd);
    }
    DeleteFileW(file);
    return protected_after;
  }();
  return kept;
}

std::unique_ptr<HeldFile> hold_open(const std::filesystem::path& path) {
  return std::make_unique<HeldHandle>(CreateFileW(path.c_str(), GENERIC_READ,
                                                  FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

std::unique_ptr<RunningCopy> run_copy(const std::filesystem::path& exe, const std::string& args) {
  std::wstring line = L"\"" + exe.wstring() + L"\" " + os::widen(args);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                      &pi))
    return std::make_unique<StartedCopy>(nullptr);
  CloseHandle(pi.hThread);
  return std::make_unique<StartedCopy>(pi.hProcess);
}

}  // namespace vorn::testing
