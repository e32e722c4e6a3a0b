#pragma once

// Streams the web view reads responses from: bytes in memory, and a window of a file read as
// the web view asks (a media range of any size never sits in memory whole).

#include <objidl.h>
#include <windows.h>
#include <wrl/client.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/expected.h"

namespace vorn::shell {

// A stream over a copy of `bytes`.
Microsoft::WRL::ComPtr<IStream> memory_stream(const std::string& bytes);

// A stream over `count` bytes of `file` from `first`; its positions count from `first`.
Expected<Microsoft::WRL::ComPtr<IStream>> file_range_stream(const std::filesystem::path& file,
                                                            uint64_t first, uint64_t count);

// Up to `limit` bytes from the file's start, for sniffing its type; empty when unreadable.
std::string file_head(const std::filesystem::path& file, size_t limit);

}  // namespace vorn::shell
