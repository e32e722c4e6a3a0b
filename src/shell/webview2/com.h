#pragma once

// The little COM the web view needs without WRL's templates: owning pointers, text the web view
// allocated, and event and completion handlers made from lambdas.

#include <objbase.h>
#include <windows.h>
#include <wrl/client.h>

#include <atomic>
#include <functional>
#include <string>
#include <utility>

#include "WebView2.h"
#include "base/os/wide.h"

namespace vorn::shell {

using Microsoft::WRL::ComPtr;

// A string the web view handed over, freed with CoTaskMemFree; empty when the call failed.
inline std::string take_string(HRESULT hr, LPWSTR text) {
  std::string out = SUCCEEDED(hr) && text != nullptr ? os::narrow(text) : std::string();
  CoTaskMemFree(text);
  return out;
}

// A copy of `text` in memory the caller (the web view) frees with CoTaskMemFree.
inline HRESULT give_string(const std::wstring& text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (*out == nullptr) return E_OUTOFMEMORY;
  memcpy(*out, text.c_str(), bytes);
  return S_OK;
}

// `from` as interface `I` (what ComPtr::As does where __uuidof knows the interface).
template <class I, class From>
bool query(const ComPtr<From>& from, const IID& iid, ComPtr<I>& out) {
  out.Reset();
  return from && SUCCEEDED(from->QueryInterface(
                     iid, reinterpret_cast<void**>(out.ReleaseAndGetAddressOf())));
}

namespace detail {
template <class Method>
struct InvokeOf;
template <class C, class A, class B>
struct InvokeOf<HRESULT (STDMETHODCALLTYPE C::*)(A, B)> {
  using Fn = std::function<HRESULT(A, B)>;
  using First = A;
  using Second = B;
};
}  // namespace detail

// One COM object implementing the handler interface `I` (every WebView2 handler has one
// Invoke of two arguments) by calling `fn`. Made with a reference count of one; `handler`
// hands it to a ComPtr.
template <class I>
class Handler final : public I {
  using Sig = detail::InvokeOf<decltype(&I::Invoke)>;

 public:
  Handler(const IID& iid, typename Sig::Fn fn) : iid_(iid), fn_(std::move(fn)) {}

  HRESULT STDMETHODCALLTYPE Invoke(typename Sig::First a, typename Sig::Second b) override {
    return fn_ ? fn_(a, b) : S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(riid, iid_) || IsEqualIID(riid, IID_IUnknown)) {
      *out = static_cast<I*>(this);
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

 private:
  const IID& iid_;
  typename Sig::Fn fn_;
  std::atomic<ULONG> refs_{1};
};

template <class I>
ComPtr<I> handler(const IID& iid, typename detail::InvokeOf<decltype(&I::Invoke)>::Fn fn) {
  ComPtr<I> out;
  out.Attach(new Handler<I>(iid, std::move(fn)));
  return out;
}

}  // namespace vorn::shell
