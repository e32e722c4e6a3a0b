// The bridge on WebKit's script message channel: the page's requests to the host, the replies
// back as scripts.

#include "base/bridge_request.h"
#include "bridge_script.h"
#include "main_thread.h"
#include "web_view_parts.h"

namespace vorn::shell {

namespace {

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

}  // namespace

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

}  // namespace vorn::shell
