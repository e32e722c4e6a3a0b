#include "web_ui.h"

#include <gio/gio.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <deque>
#include <utility>
#include <vector>

#include "assets.h"
#include "bridge_script.h"
#include "desktop_session.h"
#include "linux_session.h"
#include "gobj.h"
#include "main_thread.h"
#include "media_request.h"
#include "mime_types.h"
#include "permission_policy.h"
#include "url_policy.h"
#include "base/log.h"

namespace vorn::shell {

namespace fs = std::filesystem;

namespace {
struct SchemeData;
}  // namespace

struct WebUi::State : std::enable_shared_from_this<WebUi::State> {
  WebUiHooks hooks;
  GObjectPtr<WebKitWebContext> context;
  GObjectPtr<WebKitUserContentManager> content;
  GObjectPtr<WebKitWebView> view;
  // The app scheme's data, owned by the context.
  SchemeData* app_scheme = nullptr;

  ~State() {
    if (content) g_signal_handlers_disconnect_by_data(content.get(), this);
    if (view) g_signal_handlers_disconnect_by_data(view.get(), this);
  }

  void run_script(const std::string& script) {
    webkit_web_view_evaluate_javascript(view.get(), script.c_str(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  // Deep links waiting for the page's entry; the front one is being offered while `offering`.
  std::deque<std::string> links;
  bool offering = false;
  std::chrono::steady_clock::time_point offered_since;
  void offer_next_link();
};

namespace {

// --- answering scheme requests ---------------------------------------------------------------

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

void serve_app_request(WebKitURISchemeRequest* request, SchemeData* scheme, bool may_wait);

gboolean on_start_page_deadline(gpointer data) {
  auto* scheme = static_cast<SchemeData*>(data);
  scheme->deadline = 0;  // this source ends with this call
  scheme->serve_waiting_pages();
  return G_SOURCE_REMOVE;
}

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

// The start page waits for the host's answers (the store opening) for a bounded time: with
// them in it, the page draws the signed-in list, or first its stored picture, in its first
// task instead of asking and waiting at the gate.
void wait_for_start_answers(WebKitURISchemeRequest* request, SchemeData* scheme) {
  if (scheme->deadline == 0)
    scheme->deadline = g_timeout_add(kStartPageWaitMs, on_start_page_deadline, scheme);
  scheme->waiting_pages.emplace_back(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
}

// The start page with the host's answers, and the picture of the first screen that comes only
// with them (the page then replaces it in its first task); nullopt when they cannot be given.
std::optional<std::string> start_page(const std::string& html, const SchemeData& scheme) {
  auto answers = scheme.start_answers();
  if (!answers) return std::nullopt;
  std::string page = start_page_with_answers(html, *answers);
  if (auto picture = scheme.start_picture ? scheme.start_picture() : std::nullopt)
    page = start_page_with_picture(page, *picture);
  return page;
}

void serve_app_file(WebKitURISchemeRequest* request, gpointer data) {
  serve_app_request(request, static_cast<SchemeData*>(data), true);
}

void serve_app_request(WebKitURISchemeRequest* request, SchemeData* scheme, bool may_wait) {
  const auto path = app_asset_path(webkit_uri_scheme_request_get_uri(request));
  const EmbeddedAsset* asset = path ? find_asset(kUiAssets, *path) : nullptr;
  std::optional<std::string> bytes = asset ? inflate_asset(*asset) : std::nullopt;
  Reply reply;
  if (!path) {
    reply = status_reply(400);
  } else if (!asset) {
    reply = status_reply(404);
  } else if (!bytes) {
    reply = status_reply(500);
  } else {
    if (*path == "/index.html" && scheme->start_answers) {
      if (auto page = start_page(*bytes, *scheme)) {
        bytes = std::move(page);
      } else if (may_wait) {
        wait_for_start_answers(request, scheme);
        return;
      }
    }
    reply.content_type = asset->mime_type;
    reply.length = static_cast<gint64>(bytes->size());
    reply.body = memory_stream(std::move(*bytes));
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

// --- the bridge ----------------------------------------------------------------------------------

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* state = static_cast<WebUi::State*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  GCharPtr text(jsc_value_to_string(value));
  auto request = parse_bridge_request(text.get());
  std::weak_ptr<WebUi::State> weak = state->weak_from_this();
  if (!request) {
    // The page's promise for this id would otherwise wait for ever.
    const Json& id = request.error().id;
    if (id.is_null()) return;
    state->run_script(settle_script(id, false, request.error().error));
    return;
  }
  state->hooks.invoke(request->cmd, request->args, [weak, id = request->id](Outcome outcome) {
    // Serialise on the replying thread; only the hand-over to the page needs the main thread.
    std::string script = settle_script(id, outcome.ok, outcome.value);
    run_on_main([weak, script = std::move(script)] {
      if (auto s = weak.lock()) s->run_script(script);
    });
  });
}

GObjectPtr<WebKitUserContentManager> make_content_manager(WebUi::State* state) {
  auto content = adopt(webkit_user_content_manager_new());
  const std::string source = bridge_script(kWebKitChannel);
  auto* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content.get(), script);
  webkit_user_script_unref(script);
  const std::string signal = std::string("script-message-received::") + kBridgeChannel;
  g_signal_connect(content.get(), signal.c_str(), G_CALLBACK(on_script_message), state);
  webkit_user_content_manager_register_script_message_handler(content.get(), kBridgeChannel);
  return content;
}

// --- navigation and permissions ------------------------------------------------------------------

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* state = static_cast<WebUi::State*>(data);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string target = uri ? uri : "";
  switch (url_action(target, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)) {
    case UrlAction::Load:
      webkit_policy_decision_use(decision);
      break;
    case UrlAction::OpenInSystem:
      webkit_policy_decision_ignore(decision);
      state->hooks.open_in_system(target);
      break;
    case UrlAction::Refuse:
      webkit_policy_decision_ignore(decision);
      break;
  }
  return TRUE;
}

// window.open asks for a new web view without a policy decision first. The program has one
// window, so the address is treated like a link with target=_blank and no view is made.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* state = static_cast<WebUi::State*>(data);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string target = uri ? uri : "";
  if (url_action(target, true) == UrlAction::OpenInSystem) state->hooks.open_in_system(target);
  return nullptr;
}

PermissionAsk describe(WebKitPermissionRequest* request) {
  PermissionAsk ask;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    ask.kind = PermissionKind::UserMedia;
    ask.audio = webkit_user_media_permission_is_for_audio_device(media);
    ask.video = webkit_user_media_permission_is_for_video_device(media);
    ask.display = webkit_user_media_permission_is_for_display_device(media);
  } else if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
    ask.kind = PermissionKind::DeviceInfo;
  } else if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) {
    ask.kind = PermissionKind::Geolocation;
  } else if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) {
    ask.kind = PermissionKind::Clipboard;
  } else if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
    ask.kind = PermissionKind::Notification;
  } else if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) {
    ask.kind = PermissionKind::PointerLock;
  } else if (WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request)) {
    ask.kind = PermissionKind::MediaKeySystem;
  } else if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request)) {
    ask.kind = PermissionKind::WebsiteDataAccess;
  }
  return ask;
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  if (grant_permission(describe(request))) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

// The page draws its own menus. WebKit's own menu is offered only where the user edits or has
// selected text (cut, copy, paste), and never with its navigation items: a reload there would
// restart the whole UI.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                         WebKitHitTestResult* hit, gpointer) {
  if (!webkit_hit_test_result_context_is_editable(hit) &&
      !webkit_hit_test_result_context_is_selection(hit)) {
    return TRUE;
  }
  std::vector<WebKitContextMenuItem*> navigation;
  for (GList* l = webkit_context_menu_get_items(menu); l != nullptr; l = l->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(l->data);
    switch (webkit_context_menu_item_get_stock_action(item)) {
      case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
      case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
      case WEBKIT_CONTEXT_MENU_ACTION_STOP:
      case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
      case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
        navigation.push_back(item);
        break;
      default:
        break;
    }
  }
  for (auto* item : navigation) webkit_context_menu_remove(menu, item);
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

// --- the page's alert, confirm and prompt boxes ------------------------------------------------

// Drawn as the program's own dialogs, titled with its name rather than the page's address, and
// answered without a nested main loop: the page waits, the rest of the program goes on.
struct OpenDialog {
  WebKitScriptDialog* request;
  GtkWidget* entry = nullptr;  // prompts only
};

void on_dialog_response(GtkDialog* dialog, int response, gpointer data) {
  auto* open = static_cast<OpenDialog*>(data);
  const bool ok = response == GTK_RESPONSE_OK;
  switch (webkit_script_dialog_get_dialog_type(open->request)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(open->request, ok);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      // Left unset, the page's prompt() gets null, as a cancelled prompt should.
      if (ok)
        webkit_script_dialog_prompt_set_text(open->request,
                                             gtk_entry_get_text(GTK_ENTRY(open->entry)));
      break;
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      break;
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Also reached when the window goes with the dialog still open: the page is released either way.
void on_dialog_destroyed(GtkWidget*, gpointer data) {
  std::unique_ptr<OpenDialog> open(static_cast<OpenDialog*>(data));
  webkit_script_dialog_close(open->request);
  webkit_script_dialog_unref(open->request);
}

// The window manager normally hands a new modal dialog the keyboard; asking once it is on the
// screen makes sure the answer keys reach it even where none does.
gboolean on_dialog_mapped(GtkWidget* dialog, GdkEvent*, gpointer) {
  gtk_window_present(GTK_WINDOW(dialog));
  return FALSE;
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* request, gpointer) {
  const auto type = webkit_script_dialog_get_dialog_type(request);
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWindow* parent = gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr;
  const ShellTexts& texts = shell_texts(desktop_language_of_process());
  const bool asks = type != WEBKIT_SCRIPT_DIALOG_ALERT;
  // The page's text is shown as it is, never read as markup.
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      asks ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_OTHER, GTK_BUTTONS_NONE, "%s",
      webkit_script_dialog_get_message(request));
  gtk_window_set_title(GTK_WINDOW(dialog), "Vorn");
  if (asks) gtk_dialog_add_button(GTK_DIALOG(dialog), texts.cancel, GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), texts.ok, GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);

  auto open = std::make_unique<OpenDialog>(OpenDialog{webkit_script_dialog_ref(request)});
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    open->entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(open->entry),
                       webkit_script_dialog_prompt_get_default_text(request));
    gtk_entry_set_activates_default(GTK_ENTRY(open->entry), TRUE);
    gtk_box_pack_end(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))),
                     open->entry, FALSE, FALSE, 0);
    gtk_widget_show(open->entry);
  }
  g_signal_connect(dialog, "map-event", G_CALLBACK(on_dialog_mapped), nullptr);
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), open.get());
  g_signal_connect(dialog, "destroy", G_CALLBACK(on_dialog_destroyed), open.release());
  gtk_window_present(GTK_WINDOW(dialog));
  return TRUE;
}

GObjectPtr<WebKitSettings> make_settings() {
  auto settings = adopt(webkit_settings_new());
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings.get(), TRUE);
  // window.open after an await has lost its user gesture; it still only reaches the opener.
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), TRUE);
  webkit_settings_set_enable_media_stream(settings.get(), TRUE);
  // Without a graphics processor WebKit would still composite and paint through GL, which is
  // then a software rasterizer compiling shaders on the CPU: the first frame came later and the
  // web process held more memory than painting the page on the CPU directly.
  if (!has_render_node())
    webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  return settings;
}

// --- deep links ----------------------------------------------------------------------------------

// The page defines its entry on its first render, and drops and defines it again across a
// reload; until it is there the offer is repeated. A page that never defines it (one that failed
// to start) does not keep an address forever.
constexpr auto kLinkRetry = std::chrono::milliseconds(200);
constexpr auto kLinkGiveUp = std::chrono::minutes(2);

std::string deep_link_script(const std::string& address) {
  // The address travels as JSON text, so nothing in it can become code.
  return "(function (t) { if (typeof window.__vornDeepLink !== 'function') return false; "
         "window.__vornDeepLink(t); return true; })(" +
         Json(address).dump(-1, ' ', false, Json::error_handler_t::replace) + ")";
}

struct LinkOffer {
  std::weak_ptr<WebUi::State> state;
};

gboolean retry_link(gpointer data) {
  std::unique_ptr<LinkOffer> offer(static_cast<LinkOffer*>(data));
  if (auto s = offer->state.lock()) {
    s->offering = false;
    s->offer_next_link();
  }
  return G_SOURCE_REMOVE;
}

void on_link_offered(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<LinkOffer> offer(static_cast<LinkOffer*>(data));
  GError* raw = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &raw);
  GErrorPtr error(raw);
  const bool taken = value != nullptr && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
  if (value != nullptr) g_object_unref(value);
  auto s = offer->state.lock();
  if (!s) return;
  s->offering = false;
  if (taken || std::chrono::steady_clock::now() - s->offered_since > kLinkGiveUp) {
    if (!taken) log_line("deep link dropped: the page has no deep-link entry");
    s->links.pop_front();
    s->offered_since = std::chrono::steady_clock::now();
    s->offer_next_link();
    return;
  }
  s->offering = true;  // nothing else offers while the retry waits
  g_timeout_add(static_cast<guint>(kLinkRetry.count()), retry_link, offer.release());
}

}  // namespace

void WebUi::State::offer_next_link() {
  if (offering || links.empty()) return;
  offering = true;
  const std::string script = deep_link_script(links.front());
  webkit_web_view_evaluate_javascript(view.get(), script.c_str(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      on_link_offered, new LinkOffer{weak_from_this()});
}

WebUi::WebUi(WebUiHooks hooks) : state_(std::make_shared<State>()) {
  State& s = *state_;
  s.hooks = std::move(hooks);
  s.context = make_context(s.hooks, &s.app_scheme);
  s.content = make_content_manager(&s);
  auto settings = make_settings();
  s.view = retain(WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", s.context.get(),
                                               "user-content-manager", s.content.get(), "settings",
                                               settings.get(), nullptr)));
  g_signal_connect(s.view.get(), "decide-policy", G_CALLBACK(on_decide_policy), &s);
  g_signal_connect(s.view.get(), "create", G_CALLBACK(on_create), &s);
  g_signal_connect(s.view.get(), "permission-request", G_CALLBACK(on_permission_request), &s);
  g_signal_connect(s.view.get(), "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(s.view.get(), "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
}

WebUi::~WebUi() = default;

GtkWidget* WebUi::widget() const { return GTK_WIDGET(state_->view.get()); }

void WebUi::load(const std::string& uri) {
  webkit_web_view_load_uri(state_->view.get(), uri.c_str());
}

void WebUi::start_answers_ready() {
  if (state_->app_scheme != nullptr) state_->app_scheme->serve_waiting_pages();
}

void WebUi::emit(const std::string& event, const Json& payload) {
  state_->run_script(event_script(event, payload));
}

void WebUi::open_deep_link(const std::string& address) {
  State& s = *state_;
  if (s.links.empty()) s.offered_since = std::chrono::steady_clock::now();
  s.links.push_back(address);
  s.offer_next_link();
}

void open_with_desktop(GtkWindow* parent, const std::string& uri) {
  GError* raw = nullptr;
  gtk_show_uri_on_window(parent, uri.c_str(), GDK_CURRENT_TIME, &raw);
  GErrorPtr error(raw);
}

}  // namespace vorn::shell
