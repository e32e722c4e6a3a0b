#pragma once

// The options the web view's environment is created with: the SDK's runtime version as the
// oldest it works with, and the program's two schemes (the embedded UI and the media cache)
// registered so their pages are secure contexts with their own origins.

#include <string>
#include <vector>

#include "com.h"

namespace vorn::shell {

struct SchemeSpec {
  std::wstring name;
  // Origins whose pages may request this scheme's addresses (the app's own origin for media).
  std::vector<std::wstring> allowed_origins;
};

ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(
    const std::vector<SchemeSpec>& schemes);

}  // namespace vorn::shell
