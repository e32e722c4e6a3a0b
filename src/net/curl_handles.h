#pragma once

// Ownership of libcurl handles, for the modules that drive libcurl themselves (the HTTP client
// and the AI streams). Header-only, so a module can be built on its own with libcurl alone.

#include <curl/curl.h>

#include <memory>
#include <string>

namespace vorn::http {

struct EasyCleanup {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct MultiCleanup {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct ShareCleanup {
  void operator()(CURLSH* s) const { curl_share_cleanup(s); }
};
using Easy = std::unique_ptr<CURL, EasyCleanup>;
using Slist = std::unique_ptr<curl_slist, SlistFree>;
using Multi = std::unique_ptr<CURLM, MultiCleanup>;
using Share = std::unique_ptr<CURLSH, ShareCleanup>;

// Appends one header line; false when libcurl could not allocate it (the list stays as it was).
inline bool add_header(Slist& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown == nullptr) return false;
  (void)list.release();
  list.reset(grown);
  return true;
}

}  // namespace vorn::http
