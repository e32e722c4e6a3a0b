#pragma once

// Ownership helpers for GLib/GObject handles, so every reference taken is released exactly once.

#include <glib-object.h>

#include <memory>

namespace vorn::shell {

struct GObjectUnref {
  void operator()(gpointer obj) const {
    if (obj != nullptr) g_object_unref(obj);
  }
};

// Holds one strong reference to a GObject.
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes over a reference the caller already owns (a "transfer full" return value).
template <class T>
GObjectPtr<T> adopt(T* obj) {
  return GObjectPtr<T>(obj);
}

// Takes a new reference to an object owned elsewhere; floating references are sunk.
template <class T>
GObjectPtr<T> retain(T* obj) {
  return GObjectPtr<T>(static_cast<T*>(g_object_ref_sink(obj)));
}

struct GFreeDeleter {
  void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

struct GErrorDeleter {
  void operator()(GError* e) const {
    if (e != nullptr) g_error_free(e);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct GBytesUnref {
  void operator()(GBytes* b) const {
    if (b != nullptr) g_bytes_unref(b);
  }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

}  // namespace vorn::shell
