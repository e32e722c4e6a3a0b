#include "bridge_script.h"

namespace vorn::shell {

namespace {

// Kept as plain ES2017 so it runs before any page code, whatever the page's build target.
constexpr std::string_view kBridgeScript = R"JS((function () {
  "use strict";
  if (window.__VORN_IPC__) return;
  var channel = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.vorn;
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

std::string_view bridge_script() { return kBridgeScript; }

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

}  // namespace vorn::shell
