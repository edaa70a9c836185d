// The bridge, the event permission per window, events from worker threads, the asset scheme
// and its script policy, driven through the real application.
import assert from "node:assert/strict";
import { after, afterEach, before, beforeEach, describe, test } from "node:test";
import {
  MAIN_URL,
  WAIT_TIMEOUT_MS,
  invoke,
  launchApp,
  listen,
  openWindow,
  received,
  waitForPage,
  waitForReceived,
} from "./harness.mjs";

const pingReply = (scanId) => `thumbnail ping:${scanId}`;
const aclRefusal = (command) => `Command ${command} not allowed by ACL`;
// Set by the page's inline start-up script; also marks the page in fetched text.
const STARTUP_GLOBAL = "__VORLAN_STARTUP_STARTED_AT__";

const WINDOWS = [
  { label: "main", address: "index.html", mayListen: true },
  { label: "menubar", address: "index.html?mode=menubar", mayListen: true },
  {
    label: "preferences",
    address: "index.html?mode=preferences",
    mayListen: false,
  },
];

// Text that would run if a payload were pasted into a script instead of written as JSON.
const HOSTILE = [
  'quote " backslash \\ end',
  "</script><script>window.__pwned=1</script>",
  "'); window.__pwned=1; ('",
  '"); window.__pwned=1; ("',
  "`${window.__pwned=1}`",
  "line\u2028separator\u2029paragraph",
];

// JSON text with object keys sorted, to compare values whatever their key order.
function canonical(value) {
  return JSON.stringify(value, (_key, v) =>
    v && typeof v === "object" && !Array.isArray(v)
      ? Object.fromEntries(Object.entries(v).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)))
      : v,
  );
}

let app;
let launchError = null;

// A launch failure fails every test with its reason, the first one with the full output.
before(async () => {
  try {
    app = await launchApp();
  } catch (error) {
    launchError = error;
  }
});

let launchReported = false;
function started() {
  if (!launchError) return;
  if (launchReported)
    throw new Error(`the application did not start: ${launchError.message.split("\n")[0]}`);
  launchReported = true;
  throw launchError;
}

beforeEach(started);

after(async () => {
  await app?.quit();
});

afterEach(async (t) => {
  if (!app?.driver) return;
  if (!t.passed) await app.saveArtifacts(t.name);
  await app.driver.switchTo().window(app.mainHandle);
});

async function inWindow(label) {
  const { address } = WINDOWS.find((w) => w.label === label);
  if (label === "main") {
    await app.driver.switchTo().window(app.mainHandle);
    return app.mainHandle;
  }
  return openWindow(app, label, address);
}

describe("commands from the main window", () => {
  const answers = [
    ["a plain id", { scanId: "abc" }, pingReply("abc")],
    [
      "extra keys are ignored",
      { scanId: "abc", unknown: 1, nested: { a: [null] } },
      pingReply("abc"),
    ],
    ["an empty id", { scanId: "" }, pingReply("")],
    ["non-ASCII text", { scanId: "Fotos ü 写真 🚀" }, pingReply("Fotos ü 写真 🚀")],
    ...HOSTILE.map((text) => [
      `hostile text ${JSON.stringify(text)}`,
      { scanId: text },
      pingReply(text),
    ]),
  ];
  for (const [name, args, reply] of answers) {
    test(`local_thumbnail_ping: ${name}`, async () => {
      assert.deepEqual(await invoke(app.driver, "local_thumbnail_ping", args), {
        ok: true,
        value: reply,
      });
    });
  }

  // [name, command, args, check of the rejection text]
  const refusals = [
    ["an unknown command", "no_such_command", {}, (e) => e.includes("no_such_command")],
    ["a missing argument", "local_thumbnail_ping", {}, (e) => e.includes("scanId")],
    [
      "an argument of the wrong type",
      "local_thumbnail_ping",
      { scanId: 7 },
      (e) => e.includes("scanId"),
    ],
    [
      "a plug-in command no window holds",
      "plugin:window|close",
      {},
      (e) => e === aclRefusal("plugin:window|close"),
    ],
  ];
  for (const [name, command, args, check] of refusals) {
    test(`refuses ${name} with a plain string`, async () => {
      const reply = await invoke(app.driver, command, args);
      assert.equal(reply.ok, false, `expected a refusal, got ${JSON.stringify(reply)}`);
      assert.equal(reply.errorType, "string");
      assert.ok(reply.error.length > 0 && check(reply.error), `unexpected text: ${reply.error}`);
    });
  }

  test("a command that throws on the blocking pool answers with an error, and the app goes on", async () => {
    // Several rounds: a pool thread that died with its task must not take later work with it.
    for (let round = 0; round < 3; round++) {
      const failed = await invoke(app.driver, "__test_throw_on_pool", {});
      assert.equal(failed.ok, false, JSON.stringify(failed));
      assert.equal(failed.errorType, "string");
      assert.notEqual(failed.error, "");
      assert.deepEqual(
        await invoke(app.driver, "local_thumbnail_ping", {
          scanId: `after ${round}`,
        }),
        {
          ok: true,
          value: pingReply(`after ${round}`),
        },
      );
    }
  });
});

describe("each window", () => {
  for (const { label, mayListen } of WINDOWS) {
    test(`"${label}": start-up, own commands, and the event permission`, async () => {
      const { driver } = app;
      await inWindow(label);
      const page = await driver.executeScript(
        `return {
           startedAt: typeof window[arguments[0]],
           windowMode: document.documentElement.dataset.windowMode ?? null,
           bridge: typeof window.__TOLVANE__,
         }`,
        STARTUP_GLOBAL,
      );
      assert.deepEqual(page, {
        startedAt: "number",
        windowMode: label === "main" ? null : "true",
        bridge: "object",
      });

      assert.deepEqual(await invoke(driver, "local_thumbnail_ping", { scanId: label }), {
        ok: true,
        value: pingReply(label),
      });

      const subscription = await listen(driver, "e2e-permission-probe");
      if (mayListen) {
        assert.deepEqual(subscription, { ok: true, unlistenType: "function" });
      } else {
        assert.deepEqual(subscription, {
          ok: false,
          errorType: "string",
          error: aclRefusal("plugin:event|listen"),
        });
      }

      const closing = await invoke(driver, "plugin:window|close", {});
      assert.deepEqual(closing, {
        ok: false,
        errorType: "string",
        error: aclRefusal("plugin:window|close"),
      });
    });
  }
});

describe("events from a worker thread", () => {
  const EVENT = "e2e-worker-event";
  const payloads = [
    {
      text: HOSTILE[0],
      list: [1, 2.5, -3, null, true, false, "x"],
      nested: { deeper: { empty: {} } },
    },
    ...HOSTILE,
    { "</script>": "a hostile key", "'); window.__pwned=1; ('": 1 },
    null,
    "",
    0,
    [],
  ];
  // The test command appends the byte 0xFF to this text; it must arrive replaced by U+FFFD.
  const INVALID_UTF8 = { payload: "bad byte: ", arrives: "bad byte: \uFFFD" };
  const subscribers = WINDOWS.filter((w) => w.mayListen).map((w) => w.label);

  test("reach every subscribed web view intact, and nothing in them runs", async () => {
    const { driver } = app;
    for (const label of subscribers) {
      await inWindow(label);
      assert.deepEqual(await listen(driver, EVENT), {
        ok: true,
        unlistenType: "function",
      });
    }

    await inWindow("main");
    for (const payload of payloads) {
      const sent = await invoke(driver, "__test_emit_from_worker", {
        event: EVENT,
        payload,
      });
      assert.equal(sent.ok, true, `emit ${JSON.stringify(payload)}: ${sent.error}`);
    }
    const sent = await invoke(driver, "__test_emit_from_worker", {
      event: EVENT,
      payload: INVALID_UTF8.payload,
      invalidUtf8: true,
    });
    assert.equal(sent.ok, true, `emit with invalid UTF-8: ${sent.error}`);

    // Worker threads may deliver in any order, and object keys may come back in another order.
    const expected = [...payloads, INVALID_UTF8.arrives].map(canonical).sort();
    for (const label of subscribers) {
      await inWindow(label);
      const got = await waitForReceived(driver, EVENT, expected.length);
      assert.deepEqual(got.map(canonical).sort(), expected, `in "${label}"`);
    }

    for (const { label } of WINDOWS) {
      await inWindow(label);
      assert.equal(await driver.executeScript("return typeof window.__pwned"), "undefined", label);
    }
    await inWindow("main");
    assert.equal((await received(driver, EVENT)).length, expected.length, "no payload twice");
  });
});

describe("pages from another origin", () => {
  for (const address of ["data:text/html,<p>x</p>", "about:blank"]) {
    test(`${address} cannot invoke`, async (t) => {
      const { driver } = app;
      try {
        // The application may refuse the navigation itself; that is as good.
        await driver.get(address).catch(() => {});
        const outcome = await driver.executeAsyncScript(`
          const done = arguments[0];
          const href = location.href;
          if (!window.__TOLVANE__) return done({ href, bridge: false });
          try {
            window.__TOLVANE__.invoke("local_thumbnail_ping", { scanId: "foreign" }).then(
              (value) => done({ href, bridge: true, ok: true, value }),
              (error) => done({ href, bridge: true, ok: false, error: String(error) }));
          } catch (error) {
            done({ href, bridge: true, ok: false, error: String(error) });
          }`);
        t.diagnostic(JSON.stringify(outcome));
        if (outcome.href.startsWith("tolvane:")) return;
        assert.ok(!outcome.bridge || outcome.ok === false, `invoked: ${JSON.stringify(outcome)}`);
      } finally {
        await driver.get(MAIN_URL);
        await waitForPage(driver);
      }
      assert.deepEqual(await invoke(driver, "local_thumbnail_ping", { scanId: "back" }), {
        ok: true,
        value: pingReply("back"),
      });
    });
  }
});

describe("the asset scheme", () => {
  async function fetchFromPage(path) {
    return app.driver.executeAsyncScript(
      `const [path, done] = arguments;
       fetch(path).then(
         async (r) => done({
           status: r.status,
           contentType: r.headers.get("content-type"),
           policy: r.headers.get("content-security-policy"),
           text: await r.text(),
         }),
         (error) => done({ error: String(error) }));`,
      path,
    );
  }

  // [path, content type, text the body holds]
  const cases = [
    ["/index.html", "text/html", STARTUP_GLOBAL],
    ["/", "text/html", STARTUP_GLOBAL],
    ["/index.html?mode=menubar", "text/html", STARTUP_GLOBAL],
    ["/no-such-script.js", "text/html", STARTUP_GLOBAL],
    ["/assets/index-00000000.js", "text/html", STARTUP_GLOBAL],
    ["/brand", "text/html", STARTUP_GLOBAL],
    ["/brand/tolvane.svg", "image/svg+xml", "<svg"],
    ["/brand/tolvane%2Esvg", "image/svg+xml", "<svg"],
    ["/brand/tolvane.svg/", "image/svg+xml", "<svg"],
  ];
  for (const [path, contentType, holds] of cases) {
    test(`${path} serves ${contentType}`, async () => {
      const r = await fetchFromPage(path);
      assert.equal(r.error, undefined, r.error);
      assert.equal(r.status, 200);
      assert.ok(r.contentType?.startsWith(contentType), `content type ${r.contentType}`);
      assert.ok(r.text.includes(holds), `body lacks ${holds}: ${r.text.slice(0, 200)}`);
    });
  }

  test("the page carries the script policy and its module script is served as JavaScript", async () => {
    const page = await fetchFromPage("/index.html");
    for (const directive of [
      "script-src 'self' 'sha256-",
      "object-src 'none'",
      "base-uri 'none'",
      "frame-ancestors 'none'",
    ]) {
      assert.ok(page.policy?.includes(directive), `policy ${page.policy} lacks ${directive}`);
    }
    const bundle = page.text.match(/<script type="module"[^>]*src="([^"]+)"/)?.[1];
    assert.ok(bundle, "no module script in the page");
    const script = await fetchFromPage(bundle);
    assert.equal(script.status, 200);
    assert.match(script.contentType ?? "", /^(text|application)\/javascript/);
  });

  test("the start-up script and the bundle ran; a script added afterwards does not", async () => {
    const { driver } = app;
    await driver.wait(
      () => driver.executeScript("return document.getElementById('root')?.childElementCount > 0"),
      WAIT_TIMEOUT_MS,
      "the bundle rendered nothing",
    );
    const outcome = await driver.executeAsyncScript(`
      const done = arguments[0];
      let violation = null;
      const finish = () => done({
        startedAt: typeof window.${STARTUP_GLOBAL},
        inlineRan: window.__e2eInlineRan === 1,
        evalRan: (() => { try { return eval("1") === 1; } catch { return false; } })(),
        violation,
      });
      document.addEventListener("securitypolicyviolation", (e) => {
        violation = e.violatedDirective;
        setTimeout(finish, 0);
      }, { once: true });
      const script = document.createElement("script");
      script.textContent = "window.__e2eInlineRan = 1";
      document.head.appendChild(script);
      // No violation event at all still ends the check.
      setTimeout(() => { if (!violation) finish(); }, 2000);`);
    assert.equal(outcome.startedAt, "number");
    assert.equal(outcome.inlineRan, false);
    assert.equal(outcome.evalRan, false);
    assert.match(outcome.violation ?? "", /^script-src/);
  });
});
