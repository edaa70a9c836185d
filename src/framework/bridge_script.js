// @ts-check
// The script injected at document start into the top frame of every web view: it defines
// window.__TOLVANE__ (invoke, listen) on the application's own pages only. The application runs
// installBridge with its settings inside a function of its own, so the page sees no name of this
// file; the unit tests run it with theirs and `takeSteps`, which is handed the pure steps.
/**
 * @typedef {object} BridgeSettings
 * @property {string} token
 * @property {number} large
 * @property {number} part
 * @property {string} payloadPath
 * @property {string} encodingHeader
 * @property {CompressionFormat} encoding
 * @property {string} runMark
 * @property {string} endMark
 * @property {boolean} automation
 * @typedef {(response: Response) => Promise<unknown>} Settled
 * @typedef {object} PartQueue
 * @property {() => Promise<{ part: string | undefined, last: boolean }>} next
 * @property {() => void} stop
 * @typedef {{ postMessage(message: unknown[]): Promise<unknown> }} MessageHandler
 * @typedef {{ messageHandlers?: { tolvane?: MessageHandler } }} WebKitPage
 */
/**
 * @template T
 * @typedef {object} Sink
 * @property {(piece: string) => void} text
 * @property {() => void} runStart
 * @property {(piece: string) => void} runPiece
 * @property {() => void} runEnd
 * @property {() => void} arrayEnd
 * @property {() => T} value
 */

/**
 * @param {BridgeSettings} settings
 * @param {(steps: object) => void} [takeSteps]
 */
function installBridge(settings, takeSteps) {
  "use strict";
  const TOKEN = settings.token;
  // An answer comes as the message's reply, or, when it took a while, as a script calling
  // __TOLVANE_ANSWER__ with the id sent (the reply is then undefined).
  const answers = new Map();
  let nextAnswer = 1;
  /**
   * @param {unknown[]} message
   * @returns {Promise<string>}
   */
  function post(message) {
    const id = nextAnswer++;
    return new Promise(function (resolve, reject) {
      answers.set(id, resolve);
      postMessage(message.concat([id])).then(
        function (reply) {
          if (typeof reply === "string") answer(id, reply);
        },
        function (error) {
          answers.delete(id);
          reject(error);
        },
      );
    });
  }
  /**
   * @param {number} id
   * @param {string} envelope
   */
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

  // Texts above LARGE go by the asset scheme: the script-message transport copies a payload
  // several times, some of them on the GTK thread. Replies above it are held natively and read
  // from there.
  const LARGE = settings.large;
  const PART = settings.part;
  const PAYLOAD_PATH = settings.payloadPath;
  const taken = {
    message: 0,
    posted: 0,
    streamed: 0,
    held: 0,
    deflated: 0,
    parts: 0,
    runs: 0,
  };
  const SLICE_MS = 40;
  const INFLATE_SLICE = 64 * 1024;
  const RUN_MARK = settings.runMark;
  const END_MARK = settings.endMark;

  /**
   * @param {any} error
   * @returns {never}
   */
  function failed(error) {
    throw String(error && error.message ? error.message : error);
  }

  // Chunk by chunk: Response.text() and .json() are several times slower here. A held reply
  // comes deflated: WebKit hands the bytes over slowly, and inflating costs less. Its long
  // arrays come in runs of whole elements (between RUN marks, an END mark where the array
  // was), handed to `sink` as they arrive; the rest of the text in pieces.
  /**
   * @param {Response} response
   * @param {Sink<unknown>} sink
   */
  async function readBody(response, sink) {
    let body = /** @type {ReadableStream<Uint8Array>} */ (response.body);
    if (response.headers.get(settings.encodingHeader) === settings.encoding) {
      taken.deflated++;
      // WebKit hands over tens of megabytes at once and the inflater answers each chunk with
      // one: in slices, it inflates while the rest arrives, a short step at a time.
      body = body
        .pipeThrough(
          new TransformStream({
            transform: function (chunk, controller) {
              for (let at = 0; at < chunk.length; at += INFLATE_SLICE) {
                controller.enqueue(chunk.subarray(at, at + INFLATE_SLICE));
              }
            },
          }),
        )
        .pipeThrough(new DecompressionStream(settings.encoding));
    }
    const reader = body.getReader();
    const decoder = new TextDecoder();
    let inRun = false;
    /** @param {string} text */
    function hand(text) {
      for (let at = 0; at < text.length;) {
        let mark = text.indexOf(RUN_MARK, at);
        const end = text.indexOf(END_MARK, at);
        if (end >= 0 && (mark < 0 || end < mark)) mark = end;
        const piece = mark < 0 ? (at === 0 ? text : text.slice(at)) : text.slice(at, mark);
        if (piece.length > 0 && inRun) {
          sink.runPiece(piece);
        } else if (piece.length > 0) {
          sink.text(piece);
        }
        if (mark < 0) return;
        if (inRun) sink.runEnd();
        if (text[mark] === RUN_MARK) {
          sink.runStart();
          inRun = true;
        } else {
          taken.runs++;
          sink.arrayEnd();
          inRun = false;
        }
        at = mark + 1;
      }
    }
    // Chunks already in hand are read, inflated and decoded in one task: let the page's timers
    // run between slices.
    let sliceStart = performance.now();
    for (;;) {
      const chunk = await reader.read();
      if (chunk.done) break;
      hand(decoder.decode(chunk.value, { stream: true }));
      if (performance.now() - sliceStart > SLICE_MS) {
        await yieldToPage();
        sliceStart = performance.now();
      }
    }
    hand(decoder.decode());
    // Only text that ended inside a long array leaves a run open: not JSON.
    if (inRun) throw new SyntaxError("JSON Parse error: Unexpected EOF");
  }

  // The reply's value: each run parsed as it ends, the text around the arrays at the end,
  // with a mark of this reply's own standing for each array until then.
  /** @returns {Sink<unknown>} */
  function valueSink() {
    /** @type {string[]} */
    const rest = [];
    const arrays = new Map();
    const mark = "\u0000" + Array.from(crypto.getRandomValues(new Uint32Array(4))).join(".") + ".";
    /** @type {unknown[][]} */
    let runs = [];
    /** @type {string[]} */
    let run = [];
    return {
      text: function (piece) {
        rest.push(piece);
      },
      runStart: function () {},
      runPiece: function (piece) {
        run.push(piece);
      },
      runEnd: function () {
        runs.push(JSON.parse("[" + run.join("") + "]"));
        run = [];
      },
      arrayEnd: function () {
        const name = mark + arrays.size;
        arrays.set(
          name,
          runs.length === 1 ? runs[0] : /** @type {unknown[]} */ ([]).concat.apply([], runs),
        );
        runs = [];
        rest.push(JSON.stringify(name));
      },
      value: function () {
        const text = rest.join("");
        if (arrays.size === 0) return JSON.parse(text);
        if (arrays.size === 1 && text === JSON.stringify(mark + 0)) return arrays.get(mark + 0);
        return JSON.parse(text, function (_key, value) {
          if (typeof value !== "string" || value.charCodeAt(0) !== 0) return value;
          const array = arrays.get(value);
          return array === undefined ? value : array;
        });
      },
    };
  }

  // The reply's JSON text: the runs joined back with the brackets and commas they stood for.
  /** @returns {Sink<string>} */
  function textSink() {
    /** @type {string[]} */
    const parts = [];
    let first = true;
    return {
      text: function (piece) {
        parts.push(piece);
      },
      runStart: function () {
        parts.push(first ? "[" : ",");
        first = false;
      },
      runPiece: function (piece) {
        parts.push(piece);
      },
      runEnd: function () {},
      arrayEnd: function () {
        parts.push("]");
        first = true;
      },
      value: function () {
        return parts.join("");
      },
    };
  }

  // The page's timers run between two long steps on a large text (joining, parsing, encoding).
  /** @returns {Promise<void>} */
  function yieldToPage() {
    return new Promise(function (resolve) {
      setTimeout(resolve, 0);
    });
  }

  /** @type {Settled} */
  async function settle(response) {
    const sink = valueSink();
    await readBody(response, sink);
    await yieldToPage();
    const value = sink.value();
    if (response.ok) return value;
    throw value;
  }

  /** @param {Response} response */
  async function bodyText(response) {
    const sink = textSink();
    await readBody(response, sink);
    return sink.value();
  }

  // The reply's value as its JSON text; a rejection is parsed as invoke's is.
  /**
   * @param {Response} response
   * @returns {Promise<string>}
   */
  async function settleText(response) {
    const text = await bodyText(response);
    if (response.ok) return text;
    throw JSON.parse(text);
  }

  /**
   * @param {string} path
   * @param {RequestInit} init
   */
  function send(path, init) {
    init.headers = Object.assign({ "X-Tolvane-Token": TOKEN }, init.headers);
    return fetch(PAYLOAD_PATH + path, init);
  }

  /**
   * @param {string} id
   * @param {Settled} [settled]
   */
  function readHeld(id, settled) {
    return send("reply/" + encodeURIComponent(id), { method: "GET", cache: "no-store" })
      .then(settled || settle)
      .catch(failed);
  }

  // JSON.stringify's text of a value, in pieces: plain objects are walked here and long arrays
  // a run of elements at a time, everything else is written by JSON.stringify itself. So a large
  // argument goes in parts while the rest is still being written, and no step holds the page's
  // thread for the whole text. A structure met again below itself throws CYCLIC.
  const CYCLIC = {};
  const WALKED_ARRAY = 256;
  const ARRAY_RUN = 512;
  /** @param {any} value */
  function walked(value) {
    if (typeof value !== "object" || value === null || typeof value.toJSON === "function") {
      return false;
    }
    if (Array.isArray(value)) return value.length >= WALKED_ARRAY;
    const proto = Object.getPrototypeOf(value);
    return proto === Object.prototype || proto === null;
  }
  /**
   * @param {any} value
   * @param {Set<object>} path
   * @returns {Generator<string, void, undefined>}
   */
  function* jsonPieces(value, path) {
    if (!walked(value)) {
      yield JSON.stringify(value);
      return;
    }
    if (path.has(value)) throw CYCLIC;
    path.add(value);
    if (Array.isArray(value)) {
      // A run of elements per call: the engine writes a run almost as fast as the whole.
      for (let at = 0; at < value.length; at += ARRAY_RUN) {
        const text = JSON.stringify(value.slice(at, at + ARRAY_RUN));
        yield (at === 0 ? "[" : ",") + text.slice(1, -1);
      }
      yield "]";
    } else {
      let opened = false;
      for (const key of Object.keys(value)) {
        const member = value[key];
        const name = (opened ? "," : "{") + JSON.stringify(key) + ":";
        if (walked(member)) {
          opened = true;
          yield name;
          yield* jsonPieces(member, path);
          continue;
        }
        const text = JSON.stringify(member);
        if (text === undefined) continue;
        opened = true;
        yield name + text;
      }
      yield opened ? "}" : "{}";
    }
    path.delete(value);
  }

  // What invoke rejects with when its arguments cannot be written: the engine's own words.
  /**
   * @param {unknown} error
   * @param {unknown} value
   */
  function unwritable(error, value) {
    if (error !== CYCLIC) return String(error);
    try {
      JSON.stringify(value);
    } catch (cyclic) {
      return String(cyclic);
    }
    return String(error);
  }

  // Pieces of text regrouped into parts of PART units, with null between two slices of work. A
  // pair of surrogates stays in one part, or its halves would not survive the encoding. Slices
  // of a flat text cost nothing; joining a drive-sized text would hold the page for a second.
  /**
   * @param {Iterable<string>} pieces
   * @returns {Generator<string | null, void, undefined>}
   */
  function* partsOf(pieces) {
    let held = [];
    let length = 0;
    let count = 0;
    let any = false;
    let sliceStart = performance.now();
    for (let piece of pieces) {
      while (length + piece.length >= PART) {
        let take = PART - length;
        const code = piece.charCodeAt(take - 1);
        if (code >= 0xd800 && code <= 0xdbff) take--;
        held.push(piece.slice(0, take));
        piece = piece.slice(take);
        any = true;
        yield held.join("");
        held = [];
        length = 0;
        sliceStart = performance.now();
      }
      if (piece.length > 0) {
        held.push(piece);
        length += piece.length;
      }
      if (++count % 64 === 0 && performance.now() - sliceStart > SLICE_MS) {
        yield null;
        sliceStart = performance.now();
      }
    }
    if (length > 0 || !any) yield held.join("");
  }

  // The parts made while the ones before them are on their way, at most AHEAD waiting. Failing
  // to make one fails the invocation with what was thrown.
  const AHEAD = 2;
  /**
   * @constructor
   * @param {unknown} error
   */
  function WritingFailed(error) {
    this.error = error;
  }
  /**
   * @param {Iterable<string | null>} parts
   * @returns {PartQueue}
   */
  function partQueue(parts) {
    /** @type {string[]} */
    const ready = [];
    let finished = false;
    /** @type {WritingFailed | null} */
    let failure = null;
    let stopped = false;
    /** @type {((value?: unknown) => void) | null} */
    let wake = null;
    const poke = function () {
      const resolve = wake;
      wake = null;
      if (resolve) resolve();
    };
    const changed = function () {
      return new Promise(function (resolve) {
        wake = resolve;
      });
    };
    (async function make() {
      try {
        for (const part of parts) {
          if (stopped) break;
          if (part === null) {
            await yieldToPage();
            continue;
          }
          ready.push(part);
          poke();
          while (ready.length >= AHEAD && !stopped) await changed();
        }
      } catch (error) {
        failure = new WritingFailed(error);
      }
      finished = true;
      poke();
    })();
    return {
      // The next part and whether it is the last.
      next: async function () {
        // One more than the part taken, or the end, tells whether it is the last.
        while (failure === null && ready.length < 2 && !finished) await changed();
        if (failure !== null) throw failure;
        const part = ready.shift();
        poke();
        return { part: part, last: finished && ready.length === 0 };
      },
      stop: function () {
        stopped = true;
        poke();
      },
    };
  }

  // The first part alone, for the upload's id; after it up to IN_FLIGHT at once, numbered, so
  // that handing one over overlaps reading the next. The application reads each while the next
  // comes and holds no more than a few. A part that could not be made abandons the upload, so
  // its command stops reading.
  const IN_FLIGHT = 2;
  /**
   * @param {string} name
   * @param {PartQueue} queue
   * @param {number} length
   * @param {Settled} [settled]
   */
  async function sendParts(name, queue, length, settled) {
    let upload = null;
    let number = 0;
    const sent = [];
    /**
     * @param {Record<string, string>} headers
     * @param {string | undefined} body
     */
    const postPart = function (headers, body) {
      headers["X-Tolvane-Part"] = String(number++);
      taken.parts++;
      return send("invoke", { method: "POST", headers: headers, body: body });
    };
    try {
      for (;;) {
        let next;
        try {
          next = await queue.next();
        } catch (failure) {
          if (upload !== null) {
            sent.push(postPart({ "X-Tolvane-Upload": upload, "X-Tolvane-Abandon": "1" }, ""));
            for (const request of sent) {
              await request.then(
                function (response) {
                  return response.arrayBuffer();
                },
                function () {},
              );
            }
          }
          throw failure;
        }
        /** @type {Record<string, string>} */
        const headers = { "X-Tolvane-Last": next.last ? "1" : "0" };
        if (upload === null) {
          headers["X-Tolvane-Command"] = name;
          headers["X-Tolvane-Length"] = String(length);
          const response = await postPart(headers, next.part);
          if (response.status !== 202) return (settled || settle)(response);
          upload = JSON.parse(await bodyText(response));
          continue;
        }
        headers["X-Tolvane-Upload"] = upload;
        sent.push(postPart(headers, next.part));
        while (sent.length >= (next.last ? 1 : IN_FLIGHT)) {
          const response = /** @type {Response} */ (await sent.shift());
          if (response.status !== 202) return (settled || settle)(response);
          await response.arrayBuffer();
        }
        if (next.last) throw "The application did not answer the invocation.";
      }
    } finally {
      // Answered, failed or abandoned: nothing more is written, and the parts still on their way
      // are refused with nobody waiting for them.
      queue.stop();
      for (const request of sent) request.catch(function () {});
    }
  }

  // `length`: the text's, or 0 while it is still being written.
  /**
   * @param {string} command
   * @param {Iterable<string>} pieces
   * @param {number} length
   * @param {Settled} [settled]
   * @param {unknown} [value]
   */
  function postLarge(command, pieces, length, settled, value) {
    taken.posted++;
    let name;
    try {
      name = encodeURIComponent(command);
    } catch (error) {
      return Promise.reject(String(error));
    }
    return yieldToPage()
      .then(function () {
        return sendParts(name, partQueue(partsOf(pieces)), length, settled);
      })
      .catch(function (error) {
        if (error instanceof WritingFailed) throw unwritable(error.error, value);
        failed(error);
      });
  }

  /**
   * @param {Iterable<string>} first
   * @param {Iterable<string>} rest
   */
  function* chained(first, rest) {
    yield* first;
    yield* rest;
  }

  /**
   * @param {unknown} command
   * @param {unknown} [args]
   * @returns {Promise<any>}
   */
  function invoke(command, args) {
    const value = args === undefined || args === null ? {} : args;
    // A first slice here: most arguments are written whole in it and keep the script-message
    // transport. A larger value is read over several of the page's tasks, so the caller leaves
    // it unchanged.
    const pieces = jsonPieces(value, new Set());
    const first = [];
    let length = 0;
    let finished = false;
    try {
      const start = performance.now();
      for (let count = 1; ; count++) {
        const step = pieces.next();
        if (step.done) {
          finished = true;
          break;
        }
        first.push(step.value);
        length += step.value.length;
        if (count % 64 === 0 && performance.now() - start > SLICE_MS) break;
      }
    } catch (error) {
      return Promise.reject(unwritable(error, value));
    }
    if (typeof command !== "string") return Promise.reject("Command name must be a string.");
    if (!finished) {
      taken.streamed++;
      return postLarge(command, chained(first, pieces), 0, undefined, value);
    }
    if (length > LARGE) return postLarge(command, first, length, undefined, value);
    taken.message++;
    return post([TOKEN, command, first.join("")]).then(function (reply) {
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
  /**
   * @param {unknown} command
   * @param {unknown} argsText
   */
  function invokeText(command, argsText) {
    if (typeof command !== "string") return Promise.reject("Command name must be a string.");
    // The text whole, or in pieces that the caller would otherwise join.
    const pieces =
      typeof argsText === "string" ? [argsText] : Array.isArray(argsText) ? argsText.slice() : null;
    if (
      pieces === null ||
      !pieces.every(function (piece) {
        return typeof piece === "string";
      })
    ) {
      return Promise.reject("Arguments must be JSON text.");
    }
    let length = 0;
    for (const piece of pieces) length += piece.length;
    if (length > LARGE) return postLarge(command, pieces, length, settleText);
    taken.message++;
    return post([TOKEN, command, pieces.join("")]).then(function (reply) {
      if (reply.startsWith(OK_PREFIX)) return reply.slice(OK_PREFIX.length, -1);
      const answer = JSON.parse(reply);
      if (answer.held !== undefined) {
        taken.held++;
        return readHeld(answer.held, settleText);
      }
      throw answer.error;
    }, failed);
  }

  /**
   * @param {string} event
   * @param {(payload: unknown) => void} callback
   */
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

  /**
   * @param {string} event
   * @param {unknown} payload
   */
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
  /** @param {(message: unknown) => void} callback */
  function channel(callback) {
    const id = nextChannel++;
    channels.set(id, callback);
    return Object.freeze({
      id: id,
      close: function () {
        channels.delete(id);
      },
    });
  }

  /**
   * @param {number} id
   * @param {unknown} message
   */
  function deliverToChannel(id, message) {
    const callback = channels.get(id);
    if (!callback) return;
    try {
      callback(message);
    } catch (error) {
      console.error(error);
    }
  }

  if (takeSteps) {
    takeSteps({ jsonPieces, unwritable, partsOf, partQueue, settle, settleText, taken });
    return;
  }
  if (location.protocol !== "tolvane:" || location.host !== "localhost") return;
  if (Object.prototype.hasOwnProperty.call(window, "__TOLVANE__")) return;
  const page = /** @type {Window & { webkit?: WebKitPage }} */ (window);
  const handler = page.webkit && page.webkit.messageHandlers && page.webkit.messageHandlers.tolvane;
  if (!handler) return;
  const postMessage = handler.postMessage.bind(handler);

  Object.defineProperty(window, "__TOLVANE__", {
    value: Object.freeze({
      invoke: invoke,
      invokeText: invokeText,
      listen: listen,
      channel: channel,
    }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
  Object.defineProperty(window, "__TOLVANE_DELIVER__", {
    value: deliver,
    writable: false,
    configurable: false,
    enumerable: false,
  });
  Object.defineProperty(window, "__TOLVANE_CHANNEL__", {
    value: deliverToChannel,
    writable: false,
    configurable: false,
    enumerable: false,
  });
  Object.defineProperty(window, "__TOLVANE_ANSWER__", {
    value: answer,
    writable: false,
    configurable: false,
    enumerable: false,
  });
  if (settings.automation) {
    // The end-to-end tests' view of the two transports.
    Object.defineProperty(window, "__TOLVANE_TEST_TRANSPORTS__", {
      value: Object.freeze({
        large: LARGE,
        part: PART,
        token: TOKEN,
        taken: taken,
        /**
         * @param {string} command
         * @param {unknown} args
         */
        post: function (command, args) {
          return post([TOKEN, command, JSON.stringify(args)]);
        },
        read: readHeld,
      }),
      writable: false,
      configurable: false,
      enumerable: false,
    });
  }
}
