#include "loader.h"

#include <cstdio>
#include <utility>

#include "base/os/paths.h"

namespace vorn::shell {

namespace {

std::string hresult_text(HRESULT hr) {
  char code[16];
  snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(hr));
  return std::string(code) + " " + os::error_text(static_cast<DWORD>(hr));
}

}  // namespace

WebView2Loader WebView2Loader::open(const std::filesystem::path& exe) {
  WebView2Loader loader;
  const std::filesystem::path dll = exe.parent_path() / L"WebView2Loader.dll";
  loader.module_ = LoadLibraryExW(dll.c_str(), nullptr,
                                  LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (loader.module_ == nullptr) {
    loader.detail_ = os::utf8(dll) + ": " + os::error_text(GetLastError());
    return loader;
  }
  loader.create_ = reinterpret_cast<CreateFn>(reinterpret_cast<void*>(
      GetProcAddress(loader.module_, "CreateCoreWebView2EnvironmentWithOptions")));
  auto version = reinterpret_cast<VersionFn>(reinterpret_cast<void*>(
      GetProcAddress(loader.module_, "GetAvailableCoreWebView2BrowserVersionString")));
  if (loader.create_ == nullptr || version == nullptr) {
    loader.detail_ = os::utf8(dll) + ": not a WebView2 loader";
    return loader;
  }
  LPWSTR text = nullptr;
  const HRESULT hr = version(nullptr, &text);
  loader.detail_ = take_string(hr, text);
  // Without a runtime the call succeeds or fails depending on the loader's version; either
  // way no version comes back.
  if (FAILED(hr) || loader.detail_.empty()) {
    loader.problem_ = Problem::RuntimeMissing;
    if (FAILED(hr))
      loader.detail_ = hresult_text(hr);
    else
      loader.detail_ = "no runtime installed";
    return loader;
  }
  loader.problem_ = Problem::None;
  return loader;
}

WebView2Loader::WebView2Loader(WebView2Loader&& other) noexcept
    : module_(std::exchange(other.module_, nullptr)),
      create_(std::exchange(other.create_, nullptr)),
      problem_(other.problem_),
      detail_(std::move(other.detail_)) {}

WebView2Loader::~WebView2Loader() {
  if (module_ != nullptr) FreeLibrary(module_);
}

HRESULT WebView2Loader::create_environment(
    const std::wstring& user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) const {
  if (create_ == nullptr) return E_NOINTERFACE;
  return create_(nullptr, user_data_folder.empty() ? nullptr : user_data_folder.c_str(), options,
                 done);
}

}  // namespace vorn::shell
