#include "framework/bridge_script.h"

namespace framework {

namespace {

constexpr std::string_view BRIDGE = R"JS((function () {
  "use strict";
  if (location.protocol !== "tolvane:" || location.host !== "localhost") return;
  if (Object.prototype.hasOwnProperty.call(window, "__TOLVANE__")) return;
  const handler = window.webkit && window.webkit.messageHandlers &&
    window.webkit.messageHandlers.tolvane;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const TOKEN = "@TOKEN@";
  const listeners = new Map();
  let nextListener = 1;

  function invoke(command, args) {
    let text;
    try {
      text = JSON.stringify(args === undefined || args === null ? {} : args);
    } catch (error) {
      return Promise.reject(String(error));
    }
    if (typeof command !== "string") return Promise.reject("Command name must be a string.");
    return post([TOKEN, command, text]).then(function (reply) {
      const answer = JSON.parse(reply);
      if (answer.ok) return answer.value;
      throw answer.error;
    }, function (error) {
      throw String(error && error.message ? error.message : error);
    });
  }

  function listen(event, callback) {
    const handler = nextListener++;
    const args = { event: event, target: { kind: "Any" }, handler: handler };
    return invoke("plugin:event|listen", args).then(function (subscription) {
      listeners.set(handler, { event: event, callback: callback });
      return function unlisten() {
        listeners.delete(handler);
        return invoke("plugin:event|unlisten", { event: event, eventId: subscription });
      };
    });
  }

  function deliver(event, payload) {
    listeners.forEach(function (entry) {
      if (entry.event !== event) return;
      try {
        entry.callback(payload);
      } catch (error) {
        console.error(error);
      }
    });
  }

  Object.defineProperty(window, "__TOLVANE__", {
    value: Object.freeze({ invoke: invoke, listen: listen }),
    writable: false, configurable: false, enumerable: false,
  });
  Object.defineProperty(window, "__TOLVANE_DELIVER__", {
    value: deliver, writable: false, configurable: false, enumerable: false,
  });
})();
)JS";

}  // namespace

std::string bridge_script(std::string_view token) {
    std::string script(BRIDGE);
    constexpr std::string_view MARK = "@TOKEN@";
    script.replace(script.find(MARK), MARK.size(), token);
    return script;
}

std::string event_script(std::string_view event_json, std::string_view payload_json) {
    std::string script = "window.__TOLVANE_DELIVER__ && window.__TOLVANE_DELIVER__(";
    script.append(event_json).append(", ").append(payload_json).append(");");
    return script;
}

std::string dom_event_script(std::string_view event_json, std::string_view detail_json) {
    std::string script = "window.dispatchEvent(new CustomEvent(";
    script.append(event_json).append(", { detail: ").append(detail_json).append(" }));");
    return script;
}

}  // namespace framework
