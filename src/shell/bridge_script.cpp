#include "bridge_script.h"

#include "picture_rules.h"

namespace vorn::shell {

namespace {

// Kept as plain ES2017 so it runs before any page code, whatever the page's build target.
constexpr std::string_view kBridgeScriptHead = R"JS((function () {
  "use strict";
  if (window.__VORN_IPC__) return;
  var channel = )JS";
// The rest, after the expression that finds the window's channel.
constexpr std::string_view kBridgeScriptRest = R"JS(;
  if (!channel) return;
  // Replies addressed to an earlier page (before a reload) must not settle this page's calls.
  var page = Math.random().toString(36).slice(2) + Date.now().toString(36);
  var nextId = 1;
  var pending = new Map();
  var listeners = new Map();
  var parse = JSON.parse;
  var stringify = JSON.stringify;

  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      var id = page + "." + nextId++;
      var text;
      try {
        text = stringify({ id: id, cmd: String(cmd), args: args === undefined ? {} : args });
      } catch (e) {
        reject(String(e && e.message || e));
        return;
      }
      pending.set(id, { resolve: resolve, reject: reject });
      channel.postMessage(text);
    });
  }

  function listen(event, handler) {
    if (typeof handler !== "function") return Promise.reject("listen: handler must be a function");
    var name = String(event);
    var entry = { handler: handler };
    if (!listeners.has(name)) listeners.set(name, new Set());
    listeners.get(name).add(entry);
    return Promise.resolve(function unlisten() {
      var set = listeners.get(name);
      if (set) set.delete(entry);
    });
  }

  function settle(id, ok, text) {
    var call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    var value;
    try {
      value = parse(text);
    } catch (e) {
      call.reject("invalid reply from the host");
      return;
    }
    (ok ? call.resolve : call.reject)(value);
  }

  function dispatch(text) {
    var message = parse(text);
    var set = listeners.get(message.event);
    if (!set) return;
    Array.from(set).forEach(function (entry) {
      try {
        entry.handler({ event: message.event, payload: message.payload });
      } catch (e) {
        console.error(e);
      }
    });
  }

  function hidden(name, value) {
    Object.defineProperty(window, name, {
      value: Object.freeze(value), writable: false, enumerable: false, configurable: false
    });
  }
  hidden("__VORN_IPC__", { invoke: invoke, listen: listen });
  hidden("__VORN_IPC_HOST__", { settle: settle, dispatch: dispatch });
})();
)JS";

// A JSON string literal is a valid JavaScript string literal (U+2028/2029 included).
std::string js_string(const std::string& text) { return to_wire(Json(text)); }

}  // namespace

std::string bridge_script(std::string_view channel) {
  std::string script(kBridgeScriptHead);
  script += channel;
  script += kBridgeScriptRest;
  return script;
}

std::string settle_script(const Json& id, bool ok, const Json& value) {
  return "window.__VORN_IPC_HOST__&&window.__VORN_IPC_HOST__.settle(" + to_wire(id) + "," +
         (ok ? "true" : "false") + "," + js_string(to_wire(value)) + ");";
}

std::string event_script(const std::string& event, const Json& payload) {
  return "window.__VORN_IPC_HOST__&&window.__VORN_IPC_HOST__.dispatch(" +
         js_string(to_wire(Json{{"event", event}, {"payload", payload}})) + ");";
}

std::string start_page_with_answers(std::string_view html, const Json& answers) {
  const auto head_end = html.find("</head>");
  if (head_end == std::string_view::npos) return std::string(html);
  std::string block = R"(<script id="vorn-start" type="application/json">)";
  // "<" only ever appears inside a JSON string, where its escape reads back the same.
  for (char c : to_wire(answers)) {
    if (c == '<') {
      block += "\\u003c";
    } else {
      block += c;
    }
  }
  block += "</script>";
  std::string out(html.substr(0, head_end));
  out += block;
  out += html.substr(head_end);
  return out;
}

namespace {

// The splash of the start page (ui/index.html) that a picture replaces.
constexpr std::string_view kSplash = R"(<div class="boot-splash" role="status">Vorn</div>)";

}  // namespace

std::string start_page_with_picture(std::string_view html, std::string_view picture) {
  const auto parsed = Json::parse(picture, nullptr, false);
  if (!parsed.is_object() || !parsed.contains("html") || !parsed.contains("css") ||
      !parsed["html"].is_string() || !parsed["css"].is_string())
    return std::string(html);
  const auto& markup = parsed["html"].get_ref<const std::string&>();
  const auto& css = parsed["css"].get_ref<const std::string&>();
  // Shown before any of the page's code runs, so only what the page's own drawing is made of
  // gets in: anything else in the store is not a picture of it.
  if (!picture_stylesheet_allowed(css) || !picture_markup_allowed(markup)) return std::string(html);
  const auto head_end = html.find("</head>");
  const auto splash = html.find(kSplash);
  if (head_end == std::string_view::npos || splash == std::string_view::npos || splash < head_end)
    return std::string(html);
  std::string out(html.substr(0, head_end));
  out += R"(<style id="vorn-picture-style">)";
  out += css;
  out += "</style>";
  out += html.substr(head_end, splash - head_end);
  out += R"(<div id="vorn-picture" inert aria-hidden="true" style="height:100%">)";
  out += markup;
  out += "</div>";
  out += html.substr(splash + kSplash.size());
  return out;
}

std::optional<std::string> start_page(std::string_view html,
                                      const std::function<std::optional<Json>()>& answers,
                                      const std::function<std::optional<std::string>()>& picture) {
  auto given = answers();
  if (!given) return std::nullopt;
  std::string page = start_page_with_answers(html, *given);
  if (auto shown = picture ? picture() : std::nullopt) page = start_page_with_picture(page, *shown);
  return page;
}

std::string deep_link_script(const std::string& address) {
  // The address travels as JSON text, so nothing in it can become code.
  return "(function (t) { if (typeof window.__vornDeepLink !== 'function') return false; "
         "window.__vornDeepLink(t); return true; })(" +
         Json(address).dump(-1, ' ', false, Json::error_handler_t::replace) + ")";
}

}  // namespace vorn::shell
