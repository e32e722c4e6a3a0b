#include "environment_options.h"

#include <atomic>

namespace vorn::shell {

namespace {

// The runtime version this SDK was made for; an older runtime refuses to create the
// environment rather than miss interfaces the program uses.
constexpr const wchar_t* kTargetVersion = VORN_WEBVIEW2_TARGET_VERSION;

template <class... Interfaces>
class ComObject : public Interfaces... {
 public:
  virtual ~ComObject() = default;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  template <class I>
  HRESULT answer(I* self, void** out) {
    *out = self;
    AddRef();
    return S_OK;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

class SchemeRegistration final : public ComObject<ICoreWebView2CustomSchemeRegistration> {
 public:
  explicit SchemeRegistration(SchemeSpec spec) : spec_(std::move(spec)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) ||
        IsEqualIID(riid, IID_ICoreWebView2CustomSchemeRegistration))
      return answer(static_cast<ICoreWebView2CustomSchemeRegistration*>(this), out);
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* value) override {
    return give_string(spec_.name, value);
  }
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* value) override {
    if (value == nullptr) return E_POINTER;
    *value = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
    if (count == nullptr || origins == nullptr) return E_POINTER;
    *count = 0;
    *origins = nullptr;
    const auto& list = spec_.allowed_origins;
    if (list.empty()) return S_OK;
    auto* array = static_cast<LPWSTR*>(CoTaskMemAlloc(list.size() * sizeof(LPWSTR)));
    if (array == nullptr) return E_OUTOFMEMORY;
    for (size_t i = 0; i < list.size(); ++i) {
      if (HRESULT hr = give_string(list[i], &array[i]); FAILED(hr)) {
        for (size_t j = 0; j < i; ++j) CoTaskMemFree(array[j]);
        CoTaskMemFree(array);
        return hr;
      }
    }
    *count = static_cast<UINT32>(list.size());
    *origins = array;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32 count, LPCWSTR* origins) override {
    spec_.allowed_origins.assign(origins, origins + count);
    return S_OK;
  }
  // "vorn://localhost/...": the host part makes the origin.
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* value) override {
    if (value == nullptr) return E_POINTER;
    *value = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL) override { return S_OK; }

 private:
  SchemeSpec spec_;
};

class Options final
    : public ComObject<ICoreWebView2EnvironmentOptions, ICoreWebView2EnvironmentOptions4> {
 public:
  explicit Options(const std::vector<SchemeSpec>& schemes) {
    for (const auto& s : schemes) {
      ComPtr<ICoreWebView2CustomSchemeRegistration> r;
      r.Attach(new SchemeRegistration(s));
      schemes_.push_back(r);
    }
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions))
      return answer(static_cast<ICoreWebView2EnvironmentOptions*>(this), out);
    if (IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions4))
      return answer(static_cast<ICoreWebView2EnvironmentOptions4*>(this), out);
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Both bases are IUnknown; the object counts once.
  ULONG STDMETHODCALLTYPE AddRef() override { return ComObject::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return ComObject::Release(); }

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return give_string(L"", value);
  }
  // No switches from outside: the program takes no settings from its environment.
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return give_string(L"", value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return give_string(kTargetVersion, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (allow == nullptr) return E_POINTER;
    *allow = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override {
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
      UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) override {
    if (count == nullptr || registrations == nullptr) return E_POINTER;
    *count = 0;
    *registrations = nullptr;
    if (schemes_.empty()) return S_OK;
    auto* array = static_cast<ICoreWebView2CustomSchemeRegistration**>(
        CoTaskMemAlloc(schemes_.size() * sizeof(ICoreWebView2CustomSchemeRegistration*)));
    if (array == nullptr) return E_OUTOFMEMORY;
    for (size_t i = 0; i < schemes_.size(); ++i) {
      array[i] = schemes_[i].Get();
      array[i]->AddRef();
    }
    *count = static_cast<UINT32>(schemes_.size());
    *registrations = array;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(
      UINT32 count, ICoreWebView2CustomSchemeRegistration** registrations) override {
    schemes_.assign(registrations, registrations + count);
    return S_OK;
  }

 private:
  std::vector<ComPtr<ICoreWebView2CustomSchemeRegistration>> schemes_;
};

}  // namespace

ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(
    const std::vector<SchemeSpec>& schemes) {
  ComPtr<ICoreWebView2EnvironmentOptions> out;
  out.Attach(static_cast<ICoreWebView2EnvironmentOptions*>(new Options(schemes)));
  return out;
}

}  // namespace vorn::shell
