// Files on Windows: wide paths, ACLs for owner-only access, MoveFileExW, and a running program
// renamed aside before its replacement moves in (Windows will not replace it in place).

#include <windows.h>
// (these need windows.h first)
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "base/os/files.h"
#include "base/os/paths.h"
#include "base/os/random.h"
#include "base/os/wide.h"
#include "base/text.h"

namespace vorn::os {

namespace {

Status last_error_status() { return fail(last_error_text()); }

struct HandleCloser {
  void operator()(HANDLE h) const {
    if (h != INVALID_HANDLE_VALUE && h != nullptr) CloseHandle(h);
  }
};
using Handle = std::unique_ptr<void, HandleCloser>;

struct LocalDeleter {
  void operator()(void* p) const { LocalFree(p); }
};

// The current user's SID as SDDL text ("S-1-5-21-…").
std::wstring user_sid() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
  Handle token(raw);
  DWORD size = 0;
  GetTokenInformation(raw, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !GetTokenInformation(raw, TokenUser, buffer.data(), size, &size)) return {};
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text))
    return {};
  std::wstring out(text);
  LocalFree(text);
  return out;
}

// A protected DACL (nothing inherited from above) granting full access to the user and the
// system only: what modes 0600 and 0700 mean. `inherit` passes it to what a folder holds.
std::unique_ptr<void, LocalDeleter> owner_only_descriptor(bool inherit) {
  const std::wstring sid = user_sid();
  if (sid.empty()) return nullptr;
  const std::wstring flags = inherit ? L"OICI" : L"";
  const std::wstring sddl = L"D:P(A;" + flags + L";FA;;;" + sid + L")(A;" + flags + L";FA;;;SY)";
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd,
                                                            nullptr))
    return nullptr;
  return std::unique_ptr<void, LocalDeleter>(sd);
}

PACL dacl_of(PSECURITY_DESCRIPTOR sd) {
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) || !present) return nullptr;
  return dacl;
}

Status write_handle(HANDLE h, std::string_view data) {
  while (!data.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size(), 1u << 30));
    DWORD wrote = 0;
    if (!WriteFile(h, data.data(), chunk, &wrote, nullptr)) return last_error_status();
    data.remove_prefix(wrote);
  }
  return ok_status();
}

HANDLE handle_of(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

constexpr intptr_t kClosed = -1;

bool is_file(const fs::path& path) {
  const DWORD attrs = GetFileAttributesW(path.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

bool move(const fs::path& from, const fs::path& to, DWORD flags) {
  return MoveFileExW(from.c_str(), to.c_str(), flags) != 0;
}

}  // namespace

Status write_private_file(const fs::path& path, std::string_view content) {
  auto sd = owner_only_descriptor(false);
  if (!sd) return last_error_status();
  SECURITY_ATTRIBUTES sa{sizeof sa, sd.get(), FALSE};
  Handle h(CreateFileW(path.c_str(), GENERIC_WRITE | WRITE_DAC, 0, &sa, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr));
  if (h.get() == INVALID_HANDLE_VALUE) return last_error_status();
  // A file that already existed keeps its old ACL through CREATE_ALWAYS; the key must not.
  const DWORD rc = SetSecurityInfo(h.get(), SE_FILE_OBJECT,
                                   DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                   nullptr, nullptr, dacl_of(sd.get()), nullptr);
  if (rc != ERROR_SUCCESS) return fail(error_text(rc));
  if (auto st = write_handle(h.get(), content); !st) return st;
  if (!FlushFileBuffers(h.get())) return last_error_status();
  return ok_status();
}

// Whether `path` already has a protected DACL that lets only the user and the system in, as
// this code sets it: setting it again would walk every file below the folder (the media too) at
// each start.
bool already_owner_only(const std::wstring& path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS)
    return false;
  std::unique_ptr<void, LocalDeleter> owned(sd);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!GetSecurityDescriptorControl(sd, &control, &revision) || !(control & SE_DACL_PROTECTED) ||
      dacl == nullptr || dacl->AceCount == 0)
    return false;
  const std::wstring user = user_sid();
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    ACE_HEADER* header = nullptr;
    if (!GetAce(dacl, i, reinterpret_cast<void**>(&header)) ||
        header->AceType != ACCESS_ALLOWED_ACE_TYPE)
      return false;
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(&reinterpret_cast<ACCESS_ALLOWED_ACE*>(header)->SidStart, &text))
      return false;
    const std::wstring who(text);
    LocalFree(text);
    if (who != user && who != L"S-1-5-18") return false;
  }
  return true;
}

std::string restrict_to_owner(const fs::path& dir) {
  std::wstring name = dir.wstring();
  if (already_owner_only(name)) return {};
  auto sd = owner_only_descriptor(true);
  if (!sd) return last_error_text();
  const DWORD rc = SetNamedSecurityInfoW(
      name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
      nullptr, nullptr, dacl_of(sd.get()), nullptr);
  return rc == ERROR_SUCCESS ? std::string() : error_text(rc);
}

bool has_posix_modes() { return false; }

Status replace_file(const fs::path& from, const fs::path& to) {
  if (!move(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return last_error_status();
  return ok_status();
}

Expected<File> File::create_in(const fs::path& dir, std::string_view prefix) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    uint8_t bytes[8];
    if (auto st = random_bytes(bytes, sizeof bytes); !st) return fail(st.error());
    const std::string name = std::string(prefix) + hex_lower(bytes, sizeof bytes);
    const fs::path path = dir / from_utf8(name);
    // Others may read it and move it, as with the program it becomes; nobody else writes it.
    HANDLE h =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) return File(reinterpret_cast<intptr_t>(h), path);
    if (GetLastError() != ERROR_FILE_EXISTS) return fail(last_error_text());
  }
  return fail("no free file name");
}

File::File(File&& other) noexcept
    : handle_(other.handle_), path_(std::move(other.path_)), kept_(other.kept_) {
  other.handle_ = kClosed;
  other.path_.clear();
}

File::~File() {
  (void)close();
  if (!kept_ && !path_.empty()) DeleteFileW(path_.c_str());
}

Status File::write(std::string_view data) { return write_handle(handle_of(handle_), data); }

Status File::flush() {
  return FlushFileBuffers(handle_of(handle_)) ? ok_status() : last_error_status();
}

Expected<uint64_t> File::size() const {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle_of(handle_), &size)) return fail(last_error_text());
  return static_cast<uint64_t>(size.QuadPart);
}

Expected<size_t> File::read_at(uint64_t offset, char* out, size_t size) const {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  const DWORD want = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
  if (!ReadFile(handle_of(handle_), out, want, &got, &at)) {
    if (GetLastError() == ERROR_HANDLE_EOF) return size_t{0};
    return fail(last_error_text());
  }
  return static_cast<size_t>(got);
}

// Windows decides what runs by the name and the ACL, not by a mode bit.
Status File::make_executable_like(const fs::path&) { return ok_status(); }

Status File::close() {
  if (handle_ == kClosed) return ok_status();
  const BOOL closed = CloseHandle(handle_of(handle_));
  handle_ = kClosed;
  return closed ? ok_status() : last_error_status();
}

Status install_file(const fs::path& from, const fs::path& target) {
  constexpr DWORD kReplace = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  if (move(from, target, kReplace)) return ok_status();
  const DWORD refused = GetLastError();
  // Only a file in use is set aside; anything else (a folder there, no right to write) is the
  // answer as it stands.
  if ((refused != ERROR_ACCESS_DENIED && refused != ERROR_SHARING_VIOLATION) || !is_file(target))
    return fail(error_text(refused));
  const fs::path aside = set_aside_name(target);
  // What an earlier install set aside goes first; while it still runs, this install waits.
  DeleteFileW(aside.c_str());
  if (!move(target, aside, kReplace)) return last_error_status();
  if (!move(from, target, MOVEFILE_WRITE_THROUGH)) {
    const DWORD failed = GetLastError();
    move(aside, target, kReplace);
    return fail(error_text(failed));
  }
  // Gone at once when nothing runs from it; otherwise remove_set_aside at the next start.
  DeleteFileW(aside.c_str());
  return ok_status();
}

void remove_set_aside(const fs::path& target) { DeleteFileW(set_aside_name(target).c_str()); }

}  // namespace vorn::os
