#include "framework/bridge_script.h"

#include <nlohmann/json.hpp>

#include "framework/reply_deflate.h"

namespace framework {

namespace {

constexpr std::string_view BRIDGE = R"JS((function () {
  "use strict";
  if (location.protocol !== "tolvane:" || location.host !== "localhost") return;
  if (Object.prototype.hasOwnProperty.call(window, "__TOLVANE__")) return;
  const handler = window.webkit && window.webkit.messageHandlers &&
    window.webkit.messageHandlers.tolvane;
  if (!handler) return;
  const postMessage = handler.postMessage.bind(handler);
  const TOKEN = "@TOKEN@";
  // An answer comes as the message's reply, or, when it took a while, as a script calling
  // __TOLVANE_ANSWER__ with the id sent (the reply is then undefined).
  const answers = new Map();
  let nextAnswer = 1;
  function post(message) {
    const id = nextAnswer++;
    return new Promise(function (resolve, reject) {
      answers.set(id, resolve);
      postMessage(message.concat([id])).then(function (reply) {
        if (typeof reply === "string") answer(id, reply);
      }, function (error) {
        answers.delete(id);
        reject(error);
      });
    });
  }
  function answer(id, envelope) {
    const resolve = answers.get(id);
    if (!resolve) return;
    answers.delete(id);
    resolve(envelope);
  }
  const listeners = new Map();
  let nextListener = 1;
  const channels = new Map();
  let nextChannel = 1;

  // Texts above LARGE go by the asset scheme: the message road copies a payload several times,
  // some of them on the GTK thread. Replies above it are held natively and read from there.
  const LARGE = @LARGE@;
  const PART = @PART@;
  const ROAD = "@ROAD@";
  const taken = { message: 0, posted: 0, held: 0, deflated: 0, parts: 0 };
  const SLICE_MS = 40;
  const INFLATE_SLICE = 64 * 1024;

  function failed(error) {
    throw String(error && error.message ? error.message : error);
  }

  // Chunk by chunk: Response.text() and .json() are several times slower here. A held reply
  // comes deflated: WebKit hands the bytes over slowly, and inflating costs less.
  async function bodyText(response) {
    let body = response.body;
    if (response.headers.get("@ENCODING_HEADER@") === "@ENCODING@") {
      taken.deflated++;
      // WebKit hands over tens of megabytes at once and the inflater answers each chunk with
      // one: in slices, it inflates while the rest arrives, a short step at a time.
      body = body.pipeThrough(new TransformStream({
        transform: function (chunk, controller) {
          for (let at = 0; at < chunk.length; at += INFLATE_SLICE) {
            controller.enqueue(chunk.subarray(at, at + INFLATE_SLICE));
          }
        },
      })).pipeThrough(new DecompressionStream("@ENCODING@"));
    }
    const reader = body.getReader();
    const decoder = new TextDecoder();
    const parts = [];
    // Chunks already in hand are read, inflated and decoded in one task: let the page's timers
    // run between slices.
    let sliceStart = performance.now();
    for (;;) {
      const chunk = await reader.read();
      if (chunk.done) break;
      parts.push(decoder.decode(chunk.value, { stream: true }));
      if (performance.now() - sliceStart > SLICE_MS) {
        await yieldToPage();
        sliceStart = performance.now();
      }
    }
    parts.push(decoder.decode());
    return parts.join("");
  }

  // The page's timers run between two long steps on a large text (joining, parsing, encoding).
  function yieldToPage() {
    return new Promise(function (resolve) { setTimeout(resolve, 0); });
  }

  async function settle(response) {
    const text = await bodyText(response);
    await yieldToPage();
    const value = JSON.parse(text);
    if (response.ok) return value;
    throw value;
  }

  // The reply's value as its JSON text; a rejection is parsed as invoke's is.
  async function settleText(response) {
    const text = await bodyText(response);
    if (response.ok) return text;
    throw JSON.parse(text);
  }

  function send(path, init) {
    init.headers = Object.assign({ "X-Tolvane-Token": TOKEN }, init.headers);
    return fetch(ROAD + path, init);
  }

  function readHeld(id, settled) {
    return send("reply/" + encodeURIComponent(id), { method: "GET", cache: "no-store" })
      .then(settled || settle).catch(failed);
  }

  // In parts of PART units, one after another: the application reads each while the next comes,
  // and holds no more than a few. A pair of surrogates stays in one part, or its halves would
  // not survive the encoding.
  async function sendParts(name, text, settled) {
    await yieldToPage();
    let upload = null;
    for (let start = 0; ;) {
      let end = Math.min(text.length, start + PART);
      const code = text.charCodeAt(end - 1);
      if (end < text.length && code >= 0xd800 && code <= 0xdbff) end--;
      const headers = { "X-Tolvane-Last": end === text.length ? "1" : "0" };
      if (upload === null) {
        headers["X-Tolvane-Command"] = name;
        headers["X-Tolvane-Length"] = String(text.length);
      } else {
        headers["X-Tolvane-Upload"] = upload;
      }
      taken.parts++;
      const response = await send("invoke", { method: "POST", headers: headers,
        body: text.slice(start, end) });
      if (response.status !== 202) return (settled || settle)(response);
      upload = JSON.parse(await bodyText(response));
      start = end;
    }
  }

  function postLarge(command, text, settled) {
    taken.posted++;
    let name;
    try {
      name = encodeURIComponent(command);
    } catch (error) {
      return Promise.reject(String(error));
    }
    return sendParts(name, text, settled).catch(failed);
  }

  function invoke(command, args) {
    let text;
    try {
      text = JSON.stringify(args === undefined || args === null ? {} : args);
    } catch (error) {
      return Promise.reject(String(error));
    }
    if (typeof command !== "string") return Promise.reject("Command name must be a string.");
    if (text.length > LARGE) return postLarge(command, text);
    taken.message++;
    return post([TOKEN, command, text]).then(function (reply) {
      const answer = JSON.parse(reply);
      if (answer.held !== undefined) {
        taken.held++;
        return readHeld(answer.held);
      }
      if (answer.ok) return answer.value;
      throw answer.error;
    }, failed);
  }

  // invoke for callers that hold their arguments as JSON text and want the reply's value as
  // text: nothing is parsed or stringified here beyond the envelope.
  const OK_PREFIX = '{"ok":true,"value":';
  function invokeText(command, argsText) {
    if (typeof command !== "string") return Promise.reject("Command name must be a string.");
    if (typeof argsText !== "string") return Promise.reject("Arguments must be JSON text.");
    if (argsText.length > LARGE) return postLarge(command, argsText, settleText);
    taken.message++;
    return post([TOKEN, command, argsText]).then(function (reply) {
      if (reply.startsWith(OK_PREFIX)) return reply.slice(OK_PREFIX.length, -1);
      const answer = JSON.parse(reply);
      if (answer.held !== undefined) {
        taken.held++;
        return readHeld(answer.held, settleText);
      }
      throw answer.error;
    }, failed);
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

  // A plug-in command is handed the id and sends its messages to this window alone.
  function channel(callback) {
    const id = nextChannel++;
    channels.set(id, callback);
    return Object.freeze({ id: id, close: function () { channels.delete(id); } });
  }

  function deliverToChannel(id, message) {
    const callback = channels.get(id);
    if (!callback) return;
    try {
      callback(message);
    } catch (error) {
      console.error(error);
    }
  }

  Object.defineProperty(window, "__TOLVANE__", {
    value: Object.freeze({
      invoke: invoke, invokeText: invokeText, listen: listen, channel: channel,
    }),
    writable: false, configurable: false, enumerable: false,
  });
  Object.defineProperty(window, "__TOLVANE_DELIVER__", {
    value: deliver, writable: false, configurable: false, enumerable: false,
  });
  Object.defineProperty(window, "__TOLVANE_CHANNEL__", {
    value: deliverToChannel, writable: false, configurable: false, enumerable: false,
  });
  Object.defineProperty(window, "__TOLVANE_ANSWER__", {
    value: answer, writable: false, configurable: false, enumerable: false,
  });
  if (@AUTOMATION@) {
    // The end-to-end tests' view of the large-payload road.
    Object.defineProperty(window, "__TOLVANE_TEST_ROAD__", {
      value: Object.freeze({
        large: LARGE,
        part: PART,
        token: TOKEN,
        taken: taken,
        post: function (command, args) { return post([TOKEN, command, JSON.stringify(args)]); },
        read: readHeld,
      }),
      writable: false, configurable: false, enumerable: false,
    });
  }
})();
)JS";

}  // namespace

std::string bridge_script(std::string_view token, bool automation) {
    std::string script(BRIDGE);
    auto fill = [&script](std::string_view mark, std::string_view value) {
        for (auto at = script.find(mark); at != std::string::npos;
             at = script.find(mark, at + value.size())) {
            script.replace(at, mark.size(), value);
        }
    };
    fill("@TOKEN@", token);
    fill("@ROAD@", PAYLOAD_ROAD_PATH);
    fill("@LARGE@", std::to_string(LARGE_PAYLOAD_BYTES));
    fill("@PART@", std::to_string(ARGUMENT_PART_UNITS));
    fill("@ENCODING_HEADER@", REPLY_ENCODING_HEADER);
    fill("@ENCODING@", REPLY_ENCODING);
    fill("@AUTOMATION@", automation ? "true" : "false");
    return script;
}

std::string event_script(std::string_view event_json, std::string_view payload_json) {
    std::string script = "window.__TOLVANE_DELIVER__ && window.__TOLVANE_DELIVER__(";
    script.append(event_json).append(", ").append(payload_json).append(");");
    return script;
}

std::string answer_script(std::uint64_t id, std::string_view envelope) {
    // As a JSON string, parsed by the page: a literal object would read "__proto__" keys as
    // prototypes. ASCII only, so no line separator ends the script's string.
    std::string script = "window.__TOLVANE_ANSWER__ && window.__TOLVANE_ANSWER__(";
    script.append(std::to_string(id)).append(", ");
    script.append(nlohmann::json(std::string(envelope))
                      .dump(-1, ' ', true, nlohmann::json::error_handler_t::replace));
    script.append(");");
    return script;
}

std::string dom_event_script(std::string_view event_json, std::string_view detail_json) {
    std::string script = "window.dispatchEvent(new CustomEvent(";
    script.append(event_json).append(", { detail: ").append(detail_json).append(" }));");
    return script;
}

}  // namespace framework
