// The process, randomness and error texts on Windows.

#include <windows.h>
// (these need windows.h first)
#include <bcrypt.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "base/os/paths.h"
#include "base/os/process.h"
#include "base/os/random.h"
#include "base/os/wide.h"

namespace vorn::os {

std::filesystem::path running_executable() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

NameRules native_name_rules() { return NameRules::Windows; }

std::string last_error_text() { return error_text(GetLastError()); }

Status random_bytes(uint8_t* out, size_t size) {
  while (size > 0) {
    const ULONG chunk = static_cast<ULONG>(std::min<size_t>(size, 1u << 30));
    const NTSTATUS rc = BCryptGenRandom(nullptr, out, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (rc < 0) return fail("random source: BCryptGenRandom failed");
    out += chunk;
    size -= chunk;
  }
  return ok_status();
}

std::vector<std::string> arguments(int argc, char** argv) {
  int count = 0;
  std::unique_ptr<LPWSTR, decltype(&LocalFree)> wide(CommandLineToArgvW(GetCommandLineW(), &count),
                                                     &LocalFree);
  if (!wide) return {argv, argv + argc};
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(narrow(wide.get()[i]));
  return out;
}

void binary_stdio() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

unsigned long process_id() { return GetCurrentProcessId(); }

}  // namespace vorn::os
