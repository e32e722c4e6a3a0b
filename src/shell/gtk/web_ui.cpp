#include "web_ui.h"

#include <chrono>
#include <deque>
#include <utility>

#include "base/log.h"
#include "bridge_script.h"
#include "web_view_parts.h"

namespace vorn::shell {

namespace {

// --- deep links ----------------------------------------------------------------------------------

// The page defines its entry on its first render, and drops and defines it again across a
// reload; until it is there the offer is repeated. A page that never defines it (one that failed
// to start) does not keep an address forever.
constexpr auto kLinkRetry = std::chrono::milliseconds(200);
constexpr auto kLinkGiveUp = std::chrono::minutes(2);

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
  connect_policies(s.view.get(), &s);
  connect_script_dialogs(s.view.get());
}

WebUi::~WebUi() = default;

GtkWidget* WebUi::widget() const { return GTK_WIDGET(state_->view.get()); }

void WebUi::load(const std::string& uri) {
  webkit_web_view_load_uri(state_->view.get(), uri.c_str());
}

void WebUi::start_answers_ready() {
  if (state_->app_scheme != nullptr) serve_waiting_start_pages(state_->app_scheme);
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
