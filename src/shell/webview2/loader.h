#pragma once

// WebView2Loader.dll, which finds the installed WebView2 runtime, loaded at run time from the
// program's own folder (never from the search path, where another DLL of that name could sit).

#include <filesystem>
#include <string>

#include "com.h"

namespace vorn::shell {

class WebView2Loader {
 public:
  enum class Problem { None, LoaderMissing, RuntimeMissing };

  // Loads the DLL beside `exe` and asks it for the installed runtime's version.
  static WebView2Loader open(const std::filesystem::path& exe);
  ~WebView2Loader();
  WebView2Loader(WebView2Loader&& other) noexcept;
  WebView2Loader& operator=(WebView2Loader&&) = delete;
  WebView2Loader(const WebView2Loader&) = delete;

  Problem problem() const { return problem_; }
  // The runtime's version ("131.0.2903.40"), or why there is none.
  const std::string& detail() const { return detail_; }

  HRESULT create_environment(
      const std::wstring& user_data_folder, ICoreWebView2EnvironmentOptions* options,
      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) const;

 private:
  WebView2Loader() = default;
  using CreateFn =
      HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                               ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
  using VersionFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);
  HMODULE module_ = nullptr;
  CreateFn create_ = nullptr;
  Problem problem_ = Problem::LoaderMissing;
  std::string detail_;
};

}  // namespace vorn::shell
