#include "file_stream.h"

#include <shlwapi.h>

#include <algorithm>
#include <atomic>

#include "base/os/wide.h"

namespace vorn::shell {

using Microsoft::WRL::ComPtr;

namespace {

class FileRange final : public IStream {
 public:
  FileRange(HANDLE file, uint64_t first, uint64_t count)
      : file_(file), first_(first), count_(count) {}
  ~FileRange() { CloseHandle(file_); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IStream) ||
        IsEqualIID(riid, IID_ISequentialStream)) {
      *out = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG size, ULONG* read) override {
    if (read != nullptr) *read = 0;
    const uint64_t left = pos_ < count_ ? count_ - pos_ : 0;
    const ULONG want = static_cast<ULONG>(std::min<uint64_t>(size, left));
    if (want == 0) return S_FALSE;
    OVERLAPPED at{};
    const uint64_t offset = first_ + pos_;
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!ReadFile(file_, buffer, want, &got, &at)) return HRESULT_FROM_WIN32(GetLastError());
    pos_ += got;
    if (read != nullptr) *read = got;
    return got < size ? S_FALSE : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override {
    return STG_E_ACCESSDENIED;
  }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* now) override {
    int64_t base = 0;
    switch (origin) {
      case STREAM_SEEK_SET:
        break;
      case STREAM_SEEK_CUR:
        base = static_cast<int64_t>(pos_);
        break;
      case STREAM_SEEK_END:
        base = static_cast<int64_t>(count_);
        break;
      default:
        return STG_E_INVALIDFUNCTION;
    }
    const int64_t target = base + move.QuadPart;
    if (target < 0) return STG_E_INVALIDFUNCTION;
    pos_ = static_cast<uint64_t>(target);
    if (now != nullptr) now->QuadPart = pos_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*,
                                   ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
    if (stat == nullptr) return E_POINTER;
    *stat = STATSTG{};
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = count_;
    stat->grfMode = STGM_READ;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

 private:
  HANDLE file_;
  const uint64_t first_;
  const uint64_t count_;
  uint64_t pos_ = 0;
  std::atomic<ULONG> refs_{1};
};

HANDLE open_for_reading(const std::filesystem::path& file) {
  // Others may write or replace the cached file meanwhile; what was opened stays readable.
  return CreateFileW(file.c_str(), GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

ComPtr<IStream> memory_stream(const std::string& bytes) {
  ComPtr<IStream> stream;
  stream.Attach(SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()),
                                  static_cast<UINT>(bytes.size())));
  return stream;
}

Expected<ComPtr<IStream>> file_range_stream(const std::filesystem::path& file, uint64_t first,
                                            uint64_t count) {
  HANDLE h = open_for_reading(file);
  if (h == INVALID_HANDLE_VALUE) return fail(os::error_text(GetLastError()));
  ComPtr<IStream> stream;
  stream.Attach(new FileRange(h, first, count));
  return stream;
}

std::string file_head(const std::filesystem::path& file, size_t limit) {
  HANDLE h = open_for_reading(file);
  if (h == INVALID_HANDLE_VALUE) return {};
  std::string head(limit, '\0');
  DWORD got = 0;
  if (!ReadFile(h, head.data(), static_cast<DWORD>(limit), &got, nullptr)) got = 0;
  CloseHandle(h);
  head.resize(got);
  return head;
}

}  // namespace vorn::shell
