// The app scheme serving the embedded UI (the start page with the host's first answers) and the
// asset scheme serving the media cache, with ranges and the content security policy, answered
// from the view's resource requests.

#include <urlmon.h>

#include "app_files.h"
#include "base/os/paths.h"
#include "file_stream.h"
#include "media_request.h"
#include "mime_types.h"
#include "ui_thread.h"
#include "url_policy.h"
#include "web_view_parts.h"

namespace vorn::shell {

namespace fs = std::filesystem;

namespace {

// How long the start page may wait for the host's answers: past this the page comes without
// them and asks, as when the store takes long to open (a migration, a slow disk).
constexpr auto kStartPageWait = std::chrono::milliseconds(500);

struct Reply {
  int status = 200;
  std::string content_type = "text/plain; charset=utf-8";
  ComPtr<IStream> body;
  std::vector<std::pair<std::string, std::string>> headers;
};

const char* reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 416:
      return "Range Not Satisfiable";
    default:
      return "Internal Server Error";
  }
}

Reply status_reply(int status) {
  Reply r;
  r.status = status;
  r.body = memory_stream(reason_phrase(status));
  return r;
}

HRESULT send(WebUi::State& s, ICoreWebView2WebResourceRequestedEventArgs* args, Reply reply) {
  std::string headers = "Content-Type: " + reply.content_type;
  for (const auto& [name, value] : reply.headers) headers += "\r\n" + name + ": " + value;
  ComPtr<ICoreWebView2WebResourceResponse> response;
  HRESULT hr = s.environment->CreateWebResourceResponse(
      reply.body.Get(), reply.status, os::widen(reason_phrase(reply.status)).c_str(),
      os::widen(headers).c_str(), &response);
  if (FAILED(hr)) return hr;
  return args->put_Response(response.Get());
}

std::string request_uri(ICoreWebView2WebResourceRequestedEventArgs* args,
                        ComPtr<ICoreWebView2WebResourceRequest>& request) {
  if (FAILED(args->get_Request(&request)) || !request) return {};
  LPWSTR uri = nullptr;
  return take_string(request->get_Uri(&uri), uri);
}

std::string range_header(ICoreWebView2WebResourceRequest* request) {
  ComPtr<ICoreWebView2HttpRequestHeaders> headers;
  if (FAILED(request->get_Headers(&headers)) || !headers) return {};
  BOOL has = FALSE;
  if (FAILED(headers->Contains(L"Range", &has)) || !has) return {};
  LPWSTR value = nullptr;
  return take_string(headers->GetHeader(L"Range", &value), value);
}

// nullopt: the start page waits for the host's answers.
std::optional<Reply> app_reply(const WebUiHooks& hooks, const std::string& uri, bool may_wait) {
  const AppFile file = app_file(uri, hooks.start_answers, hooks.start_picture, may_wait);
  if (file.waits) return std::nullopt;
  Reply reply;
  if (file.status != 200) {
    reply = status_reply(file.status);
  } else {
    reply.content_type = file.mime_type;
    reply.body = memory_stream(file.bytes);
  }
  reply.headers.emplace_back("Content-Security-Policy", hooks.content_security_policy);
  return reply;
}

// Files of the cache often carry their type in the name; the rest is sniffed from the bytes.
std::string media_type(const fs::path& file) {
  const std::string_view known = mime_for_path(os::utf8(file));
  if (!known.empty()) return std::string(known);
  std::string head = file_head(file, 256);
  LPWSTR found = nullptr;
  const HRESULT hr =
      FindMimeFromData(nullptr, nullptr, head.data(), static_cast<DWORD>(head.size()), nullptr,
                       FMFD_DEFAULT, &found, 0);
  const std::string type = take_string(hr, found);
  return type.empty() ? "application/octet-stream" : type;
}

Reply media_reply(const MediaLookup& found, const std::string& range_text) {
  const ByteRange range = parse_range(range_text, found.size);
  const std::string total = std::to_string(found.size);
  if (range.kind == ByteRange::Unsatisfiable) {
    Reply r = status_reply(416);
    r.headers.emplace_back("Content-Range", "bytes */" + total);
    return r;
  }
  const uint64_t first = range.kind == ByteRange::Whole ? 0 : range.first;
  const uint64_t count = range.kind == ByteRange::Whole ? found.size : range.last - range.first + 1;
  auto stream = file_range_stream(found.file, first, count);
  if (!stream) return status_reply(404);
  Reply r;
  r.content_type = media_type(found.file);
  r.body = std::move(*stream);
  r.headers.emplace_back("Accept-Ranges", "bytes");
  r.headers.emplace_back("Content-Length", std::to_string(count));
  if (range.kind == ByteRange::Partial) {
    r.status = 206;
    r.headers.emplace_back("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                std::to_string(range.last) + "/" + total);
  }
  return r;
}

HRESULT on_request(WebUi::State& s, ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  const std::string uri = request_uri(args, request);
  if (uri.starts_with(std::string(kAssetScheme) + ":")) {
    const MediaLookup found = lookup_media_file(uri, s.hooks.app_data_dir);
    Reply reply = found.status == 200 ? media_reply(found, range_header(request.Get()))
                                      : status_reply(found.status);
    // The UI reads voice files with fetch() from its own origin: that read needs CORS.
    reply.headers.emplace_back("Access-Control-Allow-Origin", kAppOrigin);
    return send(s, args, std::move(reply));
  }
  if (!uri.starts_with(std::string(kAppScheme) + ":")) return S_OK;
  if (auto reply = app_reply(s.hooks, uri, true)) return send(s, args, std::move(*reply));

  // The start page waits for the store, for a bounded time.
  WebUi::State::WaitingPage waiting;
  waiting.args = args;
  if (FAILED(args->GetDeferral(&waiting.deferral))) {
    auto reply = app_reply(s.hooks, uri, false);
    return send(s, args, std::move(*reply));
  }
  s.waiting_pages.push_back(std::move(waiting));
  if (s.page_deadline == 0) {
    s.page_deadline = 1;
    std::weak_ptr<WebUi::State> weak = s.weak_from_this();
    run_on_ui_after(kStartPageWait, [weak] {
      if (auto s = weak.lock()) s->serve_waiting_pages();
    });
  }
  return S_OK;
}

}  // namespace

// Answers or not, the waiting pages are served now: a page asks for what it was not given.
void WebUi::State::serve_waiting_pages() {
  page_deadline = 0;
  auto pages = std::move(waiting_pages);
  waiting_pages.clear();
  for (auto& page : pages) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    const std::string uri = request_uri(page.args.Get(), request);
    if (auto reply = app_reply(hooks, uri, false)) send(*this, page.args.Get(), std::move(*reply));
    page.deferral->Complete();
  }
}

HRESULT connect_resources(WebUi::State& s) {
  for (const char* scheme : {kAppScheme, kAssetScheme}) {
    const std::wstring filter = os::widen(std::string(scheme) + "://*");
    if (HRESULT hr = s.view->AddWebResourceRequestedFilter(filter.c_str(),
                                                           COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
        FAILED(hr))
      return hr;
  }
  std::weak_ptr<WebUi::State> weak = s.weak_from_this();
  EventRegistrationToken token{};
  return s.view->add_WebResourceRequested(
      handler<ICoreWebView2WebResourceRequestedEventHandler>(
          IID_ICoreWebView2WebResourceRequestedEventHandler,
          [weak](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
            if (auto s = weak.lock()) return on_request(*s, args);
            return S_OK;
          })
          .Get(),
      &token);
}

}  // namespace vorn::shell
