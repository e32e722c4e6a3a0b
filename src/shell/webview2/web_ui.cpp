#include "web_ui.h"

#include "base/bridge_request.h"
#include "base/log.h"
#include "bridge_script.h"
#include "environment_options.h"
#include "ui_thread.h"
#include "url_policy.h"
#include "web_view_parts.h"

namespace vorn::shell {

namespace {

// The page defines its deep-link entry on its first render, and drops and defines it again
// across a reload; until it is there the offer is repeated, for a bounded time.
constexpr auto kLinkRetry = std::chrono::milliseconds(200);
constexpr auto kLinkGiveUp = std::chrono::minutes(2);

std::string hresult_text(HRESULT hr) {
  char code[16];
  snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(hr));
  return std::string(code) + " " + os::error_text(static_cast<DWORD>(hr));
}

// Only the app's own pages speak to the host.
bool from_app(ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR source = nullptr;
  const std::string uri = take_string(args->get_Source(&source), source);
  return uri.starts_with(std::string(kAppOrigin) + "/");
}

HRESULT connect_bridge(WebUi::State& state) {
  std::weak_ptr<WebUi::State> weak = state.weak_from_this();
  const std::wstring script = os::widen(bridge_script(kWebView2Channel));
  HRESULT hr = state.view->AddScriptToExecuteOnDocumentCreated(script.c_str(), nullptr);
  if (FAILED(hr)) return hr;
  EventRegistrationToken token{};
  return state.view->add_WebMessageReceived(
      handler<ICoreWebView2WebMessageReceivedEventHandler>(
          IID_ICoreWebView2WebMessageReceivedEventHandler,
          [weak](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
            auto s = weak.lock();
            if (!s || !from_app(args)) return S_OK;
            LPWSTR raw = nullptr;
            const HRESULT got = args->TryGetWebMessageAsString(&raw);
            if (FAILED(got)) {
              CoTaskMemFree(raw);
              return S_OK;
            }
            const std::string text = take_string(got, raw);
            auto request = parse_bridge_request(text);
            if (!request) {
              // The page's promise for this id would otherwise wait for ever.
              const Json& id = request.error().id;
              if (!id.is_null()) s->run_script(settle_script(id, false, request.error().error));
              return S_OK;
            }
            s->hooks.invoke(request->cmd, request->args, [weak, id = request->id](Outcome outcome) {
              // Serialised on the replying thread; only the hand-over to the
              // page needs the window thread.
              std::string reply = settle_script(id, outcome.ok, outcome.value);
              run_on_ui([weak, reply = std::move(reply)] {
                if (auto s = weak.lock()) s->run_script(reply);
              });
            });
            return S_OK;
          })
          .Get(),
      &token);
}

HRESULT set_up_view(WebUi::State& s, ICoreWebView2Controller* controller) {
  s.controller = controller;
  HRESULT hr = controller->get_CoreWebView2(&s.view);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = apply_settings(s.view.Get()))) return hr;
  if (FAILED(hr = connect_bridge(s))) return hr;
  if (FAILED(hr = connect_resources(s))) return hr;
  if (FAILED(hr = connect_policies(s))) return hr;
  RECT client{};
  GetClientRect(s.window, &client);
  controller->put_Bounds(client);
  controller->put_IsVisible(TRUE);
  const std::wstring start = os::widen(kStartPage);
  hr = s.view->Navigate(start.c_str());
  s.offer_next_link();  // addresses given before the view existed
  return hr;
}

// Told from the window thread's queue: the hook shows a message box, whose message loop must
// not run inside the web view's callback.
void report(WebUi::State& s, const std::string& what, HRESULT hr) {
  const std::string why = what + ": " + hresult_text(hr);
  log_line("web view: " + why);
  run_on_ui([weak = s.weak_from_this(), why] {
    if (auto s = weak.lock(); s && s->hooks.failed) s->hooks.failed(why);
  });
}

void on_environment(std::weak_ptr<WebUi::State> weak, HRESULT hr, ICoreWebView2Environment* env) {
  auto s = weak.lock();
  if (!s) return;
  if (FAILED(hr) || env == nullptr) return report(*s, "cannot create the environment", hr);
  s->environment = env;
  hr = env->CreateCoreWebView2Controller(
      s->window, handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                     IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                     [weak](HRESULT done, ICoreWebView2Controller* controller) -> HRESULT {
                       auto s = weak.lock();
                       if (!s) return S_OK;
                       if (FAILED(done) || controller == nullptr)
                         report(*s, "cannot create the view", done);
                       else if (HRESULT st = set_up_view(*s, controller); FAILED(st))
                         report(*s, "cannot set up the view", st);
                       return S_OK;
                     })
                     .Get());
  if (FAILED(hr)) report(*s, "cannot create the view", hr);
}

}  // namespace

void WebUi::State::run_script(const std::string& script) {
  if (view) view->ExecuteScript(os::widen(script).c_str(), nullptr);
}

void WebUi::State::offer_next_link() {
  if (offering || links.empty() || !view) return;
  offering = true;
  std::weak_ptr<State> weak = weak_from_this();
  const HRESULT hr = view->ExecuteScript(
      os::widen(deep_link_script(links.front())).c_str(),
      handler<ICoreWebView2ExecuteScriptCompletedHandler>(
          IID_ICoreWebView2ExecuteScriptCompletedHandler,
          [weak](HRESULT done, LPCWSTR result) -> HRESULT {
            auto s = weak.lock();
            if (!s) return S_OK;
            const bool taken =
                SUCCEEDED(done) && result != nullptr && std::wstring(result) == L"true";
            if (taken || std::chrono::steady_clock::now() - s->offered_since > kLinkGiveUp) {
              if (!taken) log_line("deep link dropped: the page has no deep-link entry");
              s->links.pop_front();
              s->offered_since = std::chrono::steady_clock::now();
              s->offering = false;
              s->offer_next_link();
              return S_OK;
            }
            // Nothing else offers while the retry waits.
            run_on_ui_after(kLinkRetry, [weak] {
              if (auto s = weak.lock()) {
                s->offering = false;
                s->offer_next_link();
              }
            });
            return S_OK;
          })
          .Get());
  if (FAILED(hr)) offering = false;
}

WebUi::WebUi(WebUiHooks hooks) : state_(std::make_shared<State>()) {
  state_->hooks = std::move(hooks);
}

WebUi::~WebUi() {
  if (state_->controller) state_->controller->Close();
}

Status WebUi::create(const WebView2Loader& loader, HWND window,
                     const std::filesystem::path& user_data_folder) {
  state_->window = window;
  // The page's origin is vorn://localhost; media files come from asset:// to that origin.
  const auto options = make_environment_options(
      {{os::widen(kAppScheme), {}}, {os::widen(kAssetScheme), {os::widen(kAppOrigin)}}});
  std::weak_ptr<State> weak = state_;
  const HRESULT hr =
      loader.create_environment(user_data_folder.wstring(), options.Get(),
                                handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
                                    IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                    [weak](HRESULT done, ICoreWebView2Environment* env) -> HRESULT {
                                      on_environment(weak, done, env);
                                      return S_OK;
                                    })
                                    .Get());
  if (FAILED(hr)) return fail("cannot create the web view's environment: " + hresult_text(hr));
  return ok_status();
}

void WebUi::resize(RECT client) {
  if (state_->controller) state_->controller->put_Bounds(client);
}

void WebUi::focus() {
  if (state_->controller)
    state_->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void WebUi::start_answers_ready() { state_->serve_waiting_pages(); }

void WebUi::emit(const std::string& event, const Json& payload) {
  state_->run_script(event_script(event, payload));
}

void WebUi::open_deep_link(const std::string& address) {
  State& s = *state_;
  if (s.links.empty()) s.offered_since = std::chrono::steady_clock::now();
  s.links.push_back(address);
  s.offer_next_link();
}

}  // namespace vorn::shell
