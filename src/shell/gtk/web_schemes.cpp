// The app scheme serving the embedded UI (the start page with the host's first answers) and the
// asset scheme serving the media cache, with ranges and the content security policy.

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <utility>
#include <vector>

#include "app_files.h"
#include "base/log.h"
#include "media_request.h"
#include "mime_types.h"
#include "url_policy.h"
#include "web_view_parts.h"

namespace vorn::shell {

namespace fs = std::filesystem;

namespace {

struct Reply {
  int status = 200;
  std::string content_type = "text/plain; charset=utf-8";
  GObjectPtr<GInputStream> body;
  gint64 length = 0;
  std::vector<std::pair<std::string, std::string>> headers;
};

GObjectPtr<GInputStream> memory_stream(std::string bytes) {
  GBytesPtr data(g_bytes_new(bytes.data(), bytes.size()));
  return adopt(g_memory_input_stream_new_from_bytes(data.get()));
}

Reply status_reply(int status) {
  Reply r;
  r.status = status;
  std::string text = soup_status_get_phrase(static_cast<guint>(status));
  r.length = static_cast<gint64>(text.size());
  r.body = memory_stream(std::move(text));
  return r;
}

void send(WebKitURISchemeRequest* request, Reply reply) {
  auto response = adopt(webkit_uri_scheme_response_new(reply.body.get(), reply.length));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(reply.status),
                                        soup_status_get_phrase(static_cast<guint>(reply.status)));
  // The MIME type alone drives WebKit's handling; the full value (with charset) is the header.
  const std::string mime = reply.content_type.substr(0, reply.content_type.find(';'));
  webkit_uri_scheme_response_set_content_type(response.get(), mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", reply.content_type.c_str());
  for (const auto& [name, value] : reply.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// How long the start page may wait for the host's answers: past this the page comes without
// them and asks, as when the store takes long to open (a migration, a slow disk).
constexpr guint kStartPageWaitMs = 500;

}  // namespace

struct SchemeData {
  std::string csp;
  Expected<fs::path> app_dir;
  std::function<std::optional<Json>()> start_answers;
  std::function<std::optional<std::string>()> start_picture;
  // Start pages asked for before the host could answer, and the source of their deadline.
  std::vector<GObjectPtr<WebKitURISchemeRequest>> waiting_pages;
  guint deadline = 0;

  SchemeData(std::string csp, Expected<fs::path> app_dir,
             std::function<std::optional<Json>()> start_answers,
             std::function<std::optional<std::string>()> start_picture)
      : csp(std::move(csp)),
        app_dir(std::move(app_dir)),
        start_answers(std::move(start_answers)),
        start_picture(std::move(start_picture)) {}
  SchemeData(const SchemeData&) = delete;
  SchemeData& operator=(const SchemeData&) = delete;
  ~SchemeData();

  void serve_waiting_pages();
};

namespace {

void serve_app_request(WebKitURISchemeRequest* request, SchemeData* scheme, bool may_wait);

gboolean on_start_page_deadline(gpointer data) {
  auto* scheme = static_cast<SchemeData*>(data);
  scheme->deadline = 0;  // this source ends with this call
  scheme->serve_waiting_pages();
  return G_SOURCE_REMOVE;
}

}  // namespace

// Answers or not, the waiting pages are served now: a page asks for what it was not given.
void SchemeData::serve_waiting_pages() {
  if (deadline != 0) g_source_remove(deadline);
  deadline = 0;
  auto pages = std::move(waiting_pages);
  waiting_pages.clear();
  for (auto& request : pages) serve_app_request(request.get(), this, false);
}

SchemeData::~SchemeData() {
  if (deadline != 0) g_source_remove(deadline);
  for (auto& request : waiting_pages) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "closing"));
    webkit_uri_scheme_request_finish_error(request.get(), error.get());
  }
}

namespace {

// The start page waits for the host's answers (the store opening) for a bounded time: with
// them in it, the page draws the signed-in list, or first its stored picture, in its first
// task instead of asking and waiting at the gate.
void wait_for_start_answers(WebKitURISchemeRequest* request, SchemeData* scheme) {
  if (scheme->deadline == 0)
    scheme->deadline = g_timeout_add(kStartPageWaitMs, on_start_page_deadline, scheme);
  scheme->waiting_pages.emplace_back(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
}

void serve_app_file(WebKitURISchemeRequest* request, gpointer data) {
  serve_app_request(request, static_cast<SchemeData*>(data), true);
}

void serve_app_request(WebKitURISchemeRequest* request, SchemeData* scheme, bool may_wait) {
  AppFile file = app_file(webkit_uri_scheme_request_get_uri(request), scheme->start_answers,
                          scheme->start_picture, may_wait);
  if (file.waits) {
    wait_for_start_answers(request, scheme);
    return;
  }
  Reply reply;
  if (file.status != 200) {
    reply = status_reply(file.status);
  } else {
    reply.content_type = file.mime_type;
    reply.length = static_cast<gint64>(file.bytes.size());
    reply.body = memory_stream(std::move(file.bytes));
  }
  reply.headers.emplace_back("Content-Security-Policy", scheme->csp);
  send(request, std::move(reply));
}

// Files of the cache often carry their type in the name; the rest is sniffed from the bytes.
std::string media_type(const fs::path& file, GInputStream* stream) {
  const std::string_view known = mime_for_path(file.string());
  if (!known.empty()) return std::string(known);
  std::string head(4096, '\0');
  gsize got = 0;
  g_input_stream_read_all(stream, head.data(), head.size(), &got, nullptr, nullptr);
  g_seekable_seek(G_SEEKABLE(stream), 0, G_SEEK_SET, nullptr, nullptr);
  GCharPtr type(g_content_type_guess(file.c_str(), reinterpret_cast<const guchar*>(head.data()),
                                     got, nullptr));
  GCharPtr mime(type ? g_content_type_get_mime_type(type.get()) : nullptr);
  return mime ? mime.get() : "application/octet-stream";
}

const char* range_header(WebKitURISchemeRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  return headers ? soup_message_headers_get_one(headers, "Range") : nullptr;
}

// A range that ends before the file does is read into memory: such ranges are small probes,
// while media elements ask for open-ended ranges that stream from the file.
Reply media_reply(WebKitURISchemeRequest* request, const MediaLookup& found) {
  auto file = adopt(g_file_new_for_path(found.file.c_str()));
  auto stream = adopt(G_INPUT_STREAM(g_file_read(file.get(), nullptr, nullptr)));
  if (!stream) return status_reply(404);
  const std::string type = media_type(found.file, stream.get());
  const char* header = range_header(request);
  const ByteRange range = parse_range(header ? header : "", found.size);
  const std::string total = std::to_string(found.size);
  if (range.kind == ByteRange::Unsatisfiable) {
    Reply r = status_reply(416);
    r.headers.emplace_back("Content-Range", "bytes */" + total);
    return r;
  }
  Reply r;
  r.content_type = type;
  r.headers.emplace_back("Accept-Ranges", "bytes");
  if (range.kind == ByteRange::Whole) {
    r.body = std::move(stream);
    r.length = static_cast<gint64>(found.size);
    return r;
  }
  const uint64_t count = range.last - range.first + 1;
  if (!g_seekable_seek(G_SEEKABLE(stream.get()), static_cast<goffset>(range.first), G_SEEK_SET,
                       nullptr, nullptr)) {
    return status_reply(500);
  }
  if (range.last + 1 == found.size) {
    r.body = std::move(stream);
  } else {
    std::string bytes(count, '\0');
    gsize got = 0;
    if (!g_input_stream_read_all(stream.get(), bytes.data(), count, &got, nullptr, nullptr) ||
        got != count) {
      return status_reply(500);
    }
    r.body = memory_stream(std::move(bytes));
  }
  r.status = 206;
  r.length = static_cast<gint64>(count);
  r.headers.emplace_back("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                              std::to_string(range.last) + "/" + total);
  return r;
}

// The media player cannot load this scheme, so the UI reads voice files with fetch() and plays
// an in-memory copy; that read crosses from the app's origin to this scheme and needs CORS.
void serve_media_file(WebKitURISchemeRequest* request, gpointer data) {
  const auto* scheme = static_cast<const SchemeData*>(data);
  const MediaLookup found =
      lookup_media_file(webkit_uri_scheme_request_get_uri(request), scheme->app_dir);
  Reply reply = found.status == 200 ? media_reply(request, found) : status_reply(found.status);
  reply.headers.emplace_back("Access-Control-Allow-Origin", kAppOrigin);
  send(request, std::move(reply));
}

void free_scheme_data(gpointer data) {
  std::unique_ptr<SchemeData> owned(static_cast<SchemeData*>(data));
}

SchemeData* register_scheme(WebKitWebContext* context, const char* scheme,
                            WebKitURISchemeRequestCallback serve, const WebUiHooks& hooks) {
  auto data = std::make_unique<SchemeData>(hooks.content_security_policy, hooks.app_data_dir,
                                           hooks.start_answers, hooks.start_picture);
  SchemeData* kept = data.get();
  webkit_web_context_register_uri_scheme(context, scheme, serve, data.release(), free_scheme_data);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure: the page is a secure context (media capture, geolocation). CORS-enabled: module
  // scripts and fetches across our schemes follow the ordinary CORS rules.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  return kept;
}

}  // namespace

// The web view keeps its storage (the UI's language choice lives in local storage) in the app
// data folder; without one it keeps nothing.
GObjectPtr<WebKitWebContext> make_context(const WebUiHooks& hooks, SchemeData** app_scheme) {
  GObjectPtr<WebKitWebsiteDataManager> data;
  if (hooks.app_data_dir) {
    const fs::path base = *hooks.app_data_dir / "webview";
    const std::string data_dir = (base / "data").string();
    const std::string cache_dir = (base / "cache").string();
    data = adopt(WEBKIT_WEBSITE_DATA_MANAGER(
        g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_dir.c_str(),
                     "base-cache-directory", cache_dir.c_str(), nullptr)));
  } else {
    data = adopt(webkit_website_data_manager_new_ephemeral());
  }
  auto context = adopt(webkit_web_context_new_with_website_data_manager(data.get()));
  // One page that never navigates, with its files in memory already: no back-forward page
  // cache and only a small resource cache in the web process.
  webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  *app_scheme = register_scheme(context.get(), kAppScheme, serve_app_file, hooks);
  register_scheme(context.get(), kAssetScheme, serve_media_file, hooks);
  return context;
}

void serve_waiting_start_pages(SchemeData* app_scheme) { app_scheme->serve_waiting_pages(); }

}  // namespace vorn::shell
