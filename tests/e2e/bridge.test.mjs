// The bridge, the event permission per window, events from worker threads, the asset scheme
// and its script policy, driven through the real application.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, afterEach, before, beforeEach, describe, test } from "node:test";
import {
  MAIN_URL,
  WAIT_TIMEOUT_MS,
  closeDialog,
  invoke,
  launchApp,
  listen,
  openWindow,
  received,
  shownDialogs,
  waitForDialog,
  waitForPage,
  waitForReceived,
} from "./harness.mjs";
import { settled } from "./ui.mjs";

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

// Replies held for their pages and those still being written, as the application counts them.
const heldReplies = async () => (await invoke(app.driver, "__test_held_replies", {})).value;
const NONE_HELD = { held: 0, writing: 0 };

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
    // A name is compared whole: a NUL does not end it.
    [
      "a command name holding NUL",
      "local_thumbnail_ping\u0000x",
      { scanId: "a" },
      (e) => e === "Command local_thumbnail_ping\u0000x not found",
    ],
    [
      "a command name ending in NUL",
      "local_thumbnail_ping\u0000",
      { scanId: "a" },
      (e) => e === "Command local_thumbnail_ping\u0000 not found",
    ],
    [
      "a plug-in name holding NUL",
      "plugin:event|listen\u0000x",
      {},
      (e) => e === aclRefusal("plugin:event|listen\u0000x"),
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

describe("events of the scan and thumbnail work", () => {
  // The records' own key order, as their writers write it.
  const KEYS = {
    "scan-progress": [
      "scanId",
      "entriesScanned",
      "bytesScanned",
      "files",
      "folders",
      "skippedEntries",
      "currentPath",
    ],
    "local-thumbnail-progress": [
      "scanId",
      "phase",
      "totalCandidates",
      "processed",
      "cached",
      "generated",
      "skipped",
      "failed",
      "currentPath",
      "lastFailure",
    ],
    "local-thumbnail-failure": ["scanId", "relativePath", "extension", "error", "elapsedMs"],
  };

  test("reach the page with the records' key order", async () => {
    const { driver } = app;
    await inWindow("main");
    // Each listener keeps the payload as text, which shows the order the page received.
    for (const event of Object.keys(KEYS)) {
      const subscribed = await driver.executeAsyncScript(
        `const [event, done] = arguments;
         const texts = (window.__e2eTexts ??= {});
         texts[event] = [];
         window.__TOLVANE__
           .listen(event, (payload) => texts[event].push(JSON.stringify(payload)))
           .then(() => done(true), (error) => done(String(error)));`,
        event,
      );
      assert.equal(subscribed, true, `listen ${event}`);
    }
    const drive = mkdtempSync(join(process.env.TOLVANE_E2E_TMP, "drive-"));
    mkdirSync(join(drive, "Shoot"));
    writeFileSync(join(drive, "Shoot", "broken.jpg"), "not a picture");
    const scanId = "key-order";
    const scanned = await invoke(driver, "start_scan", { scanId, path: drive });
    assert.equal(scanned.ok, true, scanned.error);
    const saved = await invoke(driver, "import_catalogue_scan", {
      scanId,
      result: scanned.value,
      syncStatus: "pending",
    });
    assert.equal(saved.ok, true, saved.error);
    const made = await invoke(driver, "generate_local_thumbnails", {
      scanId,
      rootPath: drive,
      entries: scanned.value.entries,
    });
    assert.equal(made.ok, true, made.error);

    let texts = {};
    await driver
      .wait(async () => {
        texts = await driver.executeScript("return window.__e2eTexts");
        return Object.values(texts).every((list) => list.length > 0);
      }, WAIT_TIMEOUT_MS)
      .catch(() => assert.fail(`events missing: ${JSON.stringify(texts)}`));
    for (const [event, keys] of Object.entries(KEYS)) {
      for (const text of texts[event]) {
        assert.deepEqual(Object.keys(JSON.parse(text)), keys, `${event}: ${text}`);
      }
    }
    assert.match(
      texts["local-thumbnail-failure"][0],
      /^\{"scanId":"key-order","relativePath":"Shoot\/broken\.jpg","extension":"jpg","error":/,
    );
  });
});

describe("the main window's chrome", () => {
  // The page names its theme (dark by default) at start; the native side carries it to GTK,
  // whose preference the web views read. Settings' theme test walks the other modes.
  test("takes the dark theme the page chose, and so do the pages", async () => {
    await inWindow("main");
    await app.driver.wait(
      async () =>
        (await invoke(app.driver, "__test_gtk_theme", {})).value?.preferDark === true &&
        (await app.driver.executeScript(
          'return matchMedia("(prefers-color-scheme: dark)").matches',
        )),
      WAIT_TIMEOUT_MS,
      "GTK and the page never took the dark theme",
    );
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

  test("a script from any https address is refused, not fetched", async () => {
    const outcome = await app.driver.executeAsyncScript(`
      const done = arguments[0];
      let loaded = false;
      document.addEventListener("securitypolicyviolation", (e) => {
        done({ directive: e.violatedDirective, blocked: e.blockedURI, loaded });
      }, { once: true });
      const script = document.createElement("script");
      script.src = "https://127.0.0.1:1/x.js";
      script.onload = () => { loaded = true; };
      document.head.appendChild(script);
      setTimeout(() => done({ directive: null, blocked: null, loaded }), 2000);`);
    assert.match(outcome.directive ?? "", /^script-src/);
    assert.equal(outcome.blocked, "https://127.0.0.1:1/x.js");
    assert.equal(outcome.loaded, false);
  });

  test("a fetch or a picture from another host is refused by the policy", async () => {
    const outcome = await app.driver.executeAsyncScript(`
      const done = arguments[0];
      const violations = [];
      document.addEventListener("securitypolicyviolation", (e) => {
        violations.push({ directive: e.violatedDirective, blocked: e.blockedURI });
      });
      const fetched = fetch("http://127.0.0.1:9/x.json").then(() => "loaded", () => "refused");
      const shown = new Promise((resolve) => {
        const image = new Image();
        image.onload = () => resolve("loaded");
        image.onerror = () => resolve("refused");
        image.src = "https://127.0.0.1:9/x.png";
      });
      Promise.all([fetched, shown]).then(([fetch, image]) =>
        // The violation events are queued as tasks: one more turn lets them land.
        setTimeout(() => done({ fetch, image, violations }), 0));`);
    assert.equal(outcome.fetch, "refused");
    assert.equal(outcome.image, "refused");
    const directives = outcome.violations.map((v) => v.directive.split(" ")[0]).sort();
    assert.deepEqual(directives, ["connect-src", "img-src"], JSON.stringify(outcome.violations));
  });
});

describe("the dialogs", () => {
  // Starts a command in the current page without waiting for it; its outcome lands in the
  // page under `key`.
  const start = (key, command, args) =>
    app.driver.executeScript(
      `const [key, command, args] = arguments;
       const outcomes = (window.__e2eDialogs ??= {});
       window.__TOLVANE__.invoke(command, args).then(
         (value) => { outcomes[key] = { ok: true, value }; },
         (error) => { outcomes[key] = { ok: false, error: String(error) }; });`,
      key,
      command,
      args,
    );
  const outcome = (key) =>
    app.driver.executeScript("return (window.__e2eDialogs ?? {})[arguments[0]] ?? null", key);
  const waitForOutcome = async (key) => {
    await app.driver.wait(async () => (await outcome(key)) !== null, WAIT_TIMEOUT_MS, key);
    return outcome(key);
  };
  test("an open dialog holds back no other command, and a second dialog waits for it", async () => {
    const base = mkdtempSync(join(process.env.TOLVANE_E2E_TMP, "dialogs-"));
    const startFolder = join(base, "start");
    const chosen = join(base, "Fotos ü 写真");
    mkdirSync(startFolder);
    mkdirSync(chosen);

    await inWindow("main");
    await start("folder", "choose_folder", { initialPath: startFolder });
    assert.deepEqual(
      await waitForDialog(app.driver, "Choose a folder to catalogue", { startsIn: startFolder }),
      {
        title: "Choose a folder to catalogue",
        currentFolder: startFolder,
        currentName: "",
        save: false,
      },
    );

    await inWindow("menubar");
    const drives = await invoke(app.driver, "list_mounted_drives", {});
    assert.equal(drives.ok, true, drives.error);
    assert.ok(Array.isArray(drives.value));
    await start("csv", "save_csv_file", {
      contents: "name,size\nü,1\n",
      defaultFilename: "scan.csv",
      title: null,
    });
    // Commands run in arrival order: the save dialog has been asked for before this look.
    assert.deepEqual(
      (await shownDialogs(app.driver)).map((dialog) => dialog.title),
      ["Choose a folder to catalogue"],
    );
    assert.equal(await outcome("csv"), null);

    await closeDialog(app.driver, chosen);
    await inWindow("main");
    assert.deepEqual(await waitForOutcome("folder"), { ok: true, value: chosen });

    const saveDialog = await waitForDialog(app.driver, "Save CSV");
    assert.equal(saveDialog.currentName, "scan.csv");
    assert.equal(saveDialog.save, true);
    await closeDialog(app.driver, join(chosen, "export.csv"));
    await inWindow("menubar");
    assert.deepEqual(await waitForOutcome("csv"), {
      ok: true,
      value: join(chosen, "export.csv"),
    });
    assert.equal(readFileSync(join(chosen, "export.csv"), "utf8"), "name,size\nü,1\n");

    await start("cancelled", "choose_folder", {});
    await waitForDialog(app.driver, "Choose a folder to catalogue");
    await closeDialog(app.driver, null);
    assert.deepEqual(await waitForOutcome("cancelled"), { ok: true, value: null });
    assert.deepEqual(await shownDialogs(app.driver), []);
  });
});

describe("the large-payload transport", () => {
  // Runs `body` (an async function's text given `transports` and the arguments) in the page.
  function inPage(body, ...args) {
    return app.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const transports = window.__TOLVANE_TEST_TRANSPORTS__;
       const args = Array.from(arguments).slice(0, -1);
       (async (...args) => { ${body} })(...args).then(
         (value) => done({ value }),
         (error) => done({ error: typeof error === "string" ? error : "thrown: " + String(error) }));`,
      ...args,
    );
  }

  // Texts that a copy or a re-encoding on either transport would change.
  const PIECE = `${HOSTILE.join("|")}|Fotos ü 写真 🚀|\u0001\t\n\\u0041|`;
  const MIB = 1 << 20;

  // Each case crosses one threshold: the argument's (its JSON text's length, as the page
  // measures it) or the reply's (its JSON text's UTF-8 bytes, as the application measures it).
  test("values and rejection texts come back intact on either side of the threshold, as values and as text", async (t) => {
    // The transport counters count every invocation of the page, and the main window's drive
    // library polls on its own: count in a panel view, quiet once its first load is done.
    await openWindow(app, "transports-quiet", "index.html?mode=menubar&transports=quiet");
    // The panel marks the frame that shows its first load's answer; what the load sent before
    // has been answered once a ping sent after it answers.
    await app.driver.wait(
      () =>
        app.driver.executeScript(
          "return performance.getEntriesByName('tolvane-menubar-status').length > 0",
        ),
      WAIT_TIMEOUT_MS,
    );
    await settled(app.driver);
    // 50 MiB each way in the sanitized build takes longer than a usual script.
    await app.driver.manage().setTimeouts({ script: 300_000 });
    const outcome = await inPage(
      `const [piece, mib] = args;
       const LARGE = transports.large;
       const bytes = (text) => new TextEncoder().encode(text).length;
       const prefix = piece.repeat(4);
       // ASCII padding up to an exact size of what \`measure\` measures.
       const padded = (target, measure) => prefix + "x".repeat(target - measure(prefix));
       const argChars = (key) => (v) => JSON.stringify({ [key]: v }).length;
       const replyBytes = (v) => bytes(JSON.stringify([v]));
       const rejectionBytes = (v) => bytes(JSON.stringify(v));
       const big = piece.repeat(Math.ceil((50 * mib) / piece.length));
       const cases = [
         ["echo just below", "__test_echo", { v: padded(LARGE, argChars("v")) }],
         ["echo just above", "__test_echo", { v: padded(LARGE + 1, argChars("v")) }],
         ["reply just below", "__test_answer", { value: padded(LARGE, replyBytes) }],
         ["reply just above", "__test_answer", { value: padded(LARGE + 1, replyBytes) }],
         ["echo of 50 MiB", "__test_echo", { v: big }],
         ["reply of 50 MiB", "__test_answer", { value: piece.repeat(1024),
           times: Math.ceil((50 * mib) / bytes(piece.repeat(1024))) }],
         ["written reply just below", "__test_answer",
          { value: padded(LARGE, replyBytes), written: true }],
         ["written reply just above", "__test_answer",
          { value: padded(LARGE + 1, replyBytes), written: true }],
         ["written reply of 5 MiB", "__test_answer", { value: piece.repeat(1024), written: true,
           times: Math.ceil((5 * mib) / bytes(piece.repeat(1024))) }],
         // After the key's 6 units, the pair's first half is the first part's last unit.
         ["echo of a pair across parts", "__test_echo",
          { v: "a".repeat(transports.part - 7) + "\u{1F680}".repeat(4) }],
         ["rejection", "__test_answer", { reject: piece }],
         ["rejection just above", "__test_answer", { reject: padded(LARGE + 1, rejectionBytes) }],
         ["rejection of a large argument", "__test_answer",
          { reject: padded(LARGE + 1, argChars("reject")) }],
       ];
       const results = [];
       for (const [name, command, sent] of cases) {
         const before = { ...transports.taken };
         const started = performance.now();
         const expected = command === "__test_echo" ? sent : Array(sent.times ?? 1).fill(sent.value);
         const argText = JSON.stringify(sent).length;
         const replyText = bytes(JSON.stringify(sent.reject ?? expected));
         const posted = argText > LARGE;
         const held = !posted && replyText > LARGE ? 1 : 0;
         // Every held reply comes deflated.
         const wanted = { message: posted ? 0 : 1, posted: posted ? 1 : 0, held, deflated: held };
         let got;
         try {
           const value = await window.__TOLVANE__.invoke(command, sent);
           got = { same: sent.reject === undefined && JSON.stringify(value) === JSON.stringify(expected) };
         } catch (error) {
           got = { same: typeof error === "string" && error === sent.reject,
                   error: String(error).slice(0, 200) };
         }
         const taken = Object.fromEntries(
           Object.keys(wanted).map((k) => [k, transports.taken[k] - before[k]]));
         const parts = transports.taken.parts - before.parts;
         results.push({ name, ...got, taken, wanted, parts,
                        ms: Math.round(performance.now() - started) });
         // The same through invokeText, on the same transports (the 50 MiB cases once are enough).
         if (name.includes("50 MiB") || name.includes("across parts")) continue;
         const beforeText = { ...transports.taken };
         const startedText = performance.now();
         let gotText;
         try {
           const text = await window.__TOLVANE__.invokeText(command, JSON.stringify(sent));
           gotText = { same: typeof text === "string" && sent.reject === undefined &&
                       JSON.stringify(JSON.parse(text)) === JSON.stringify(expected) };
         } catch (error) {
           gotText = { same: typeof error === "string" && error === sent.reject,
                       error: String(error).slice(0, 200) };
         }
         const takenText = Object.fromEntries(
           Object.keys(wanted).map((k) => [k, transports.taken[k] - beforeText[k]]));
         results.push({ name: name + " as text", ...gotText, taken: takenText, wanted,
                        ms: Math.round(performance.now() - startedText) });
       }
       return results;`,
      PIECE,
      MIB,
    ).finally(async () => {
      await app.driver.manage().setTimeouts({ script: WAIT_TIMEOUT_MS });
      await app.driver.switchTo().window(app.mainHandle);
    });
    assert.equal(outcome.error, undefined, outcome.error);
    t.diagnostic(outcome.value.map(({ name, ms }) => `${name}: ${ms} ms`).join(", "));
    for (const { name, same, error, taken, wanted } of outcome.value) {
      assert.equal(same, true, `${name}: ${error ?? "a different value"}`);
      assert.deepEqual(taken, wanted, `${name}: transports taken`);
    }
    const takenOf = Object.fromEntries(outcome.value.map((r) => [r.name, r.wanted]));
    // The cases do cross the thresholds.
    assert.equal(takenOf["echo just below"].message, 1);
    assert.equal(takenOf["echo just above"].posted, 1);
    // A held reply comes deflated.
    const byMessage = { message: 1, posted: 0, held: 0, deflated: 0 };
    const held = { message: 1, posted: 0, held: 1, deflated: 1 };
    for (const [name, counts] of [
      ["reply just below", byMessage],
      ["reply just above", held],
      ["written reply just below", byMessage],
      ["written reply just above", held],
      ["rejection", byMessage],
      ["rejection just above", held],
    ]) {
      assert.deepEqual(takenOf[name], counts, name);
    }
    const partsOf = Object.fromEntries(outcome.value.map((r) => [r.name, r.parts]));
    assert.equal(partsOf["echo of a pair across parts"], 2);
    assert.equal(partsOf["echo just above"], 1);
    assert.equal(takenOf["rejection of a large argument"].posted, 1);
  });

  // The message's own reply is used only while fresh; a later answer comes as a script.
  test("answers that come seconds later arrive whole, as values, as text and as rejections", async () => {
    await app.driver.switchTo().window(app.mainHandle);
    const outcome = await inPage(
      `const [piece] = args;
       const bridge = window.__TOLVANE__;
       const late = { afterMs: 5000 };
       const [value, text, rejection] = await Promise.all([
         bridge.invoke("__test_answer", { value: piece, ...late }),
         bridge.invokeText("__test_answer", JSON.stringify({ value: piece, times: 2, ...late })),
         bridge.invoke("__test_answer", { reject: piece, ...late }).then(
           () => "resolved", (error) => error),
       ]);
       const soon = await bridge.invoke("__test_answer", { value: piece });
       return { value, text, rejection, soon };`,
      PIECE,
    );
    assert.equal(outcome.error, undefined, outcome.error);
    assert.deepEqual(outcome.value, {
      value: [PIECE],
      text: JSON.stringify([PIECE, PIECE]),
      rejection: PIECE,
      soon: [PIECE],
    });
  });

  test("a held reply is read once, by the page that invoked only, and goes with its window", async () => {
    const { driver } = app;
    const hold = async () => {
      const held = await inPage(
        `const reply = JSON.parse(await transports.post("__test_answer", { value: "y".repeat(transports.large) }));
         return { id: reply.held, token: transports.token };`,
      );
      assert.equal(held.error, undefined, held.error);
      assert.equal(typeof held.value.id, "string");
      return held.value;
    };
    const read = async (id) => inPage(`return (await transports.read(args[0])).length;`, id);

    await inWindow("main");
    const { id, token } = await hold();

    const other = await openWindow(app, "transports-other", "index.html?transports=other");
    const elsewhere = await read(id);
    assert.match(elsewhere.error ?? "", /belongs to another page/);

    // A page of another origin, with the token in hand, gets nothing either.
    await driver.get("about:blank").catch(() => {});
    const foreign = await driver.executeAsyncScript(
      `const [id, token, done] = arguments;
       fetch("tolvane://localhost/__bridge/reply/" + id, { headers: { "X-Tolvane-Token": token } })
         .then(async (r) => done({ status: r.status, text: (await r.text()).slice(0, 200) }),
               (error) => done({ failed: String(error) }));`,
      id,
      token,
    );
    assert.ok(foreign.failed || foreign.status !== 200, JSON.stringify(foreign));

    await driver.switchTo().window(app.mainHandle);
    assert.deepEqual(await read(id), { value: 1 });
    const again = await read(id);
    assert.match(again.error ?? "", /read already or never held/);

    // Unread, then its window closes.
    await driver.switchTo().window(other);
    await driver.get(new URL("index.html?transports=other", MAIN_URL).href);
    await waitForPage(driver);
    const orphan = await hold();
    await driver.switchTo().window(app.mainHandle);
    // The id reaches the page while its writer may still deflate the rest.
    await driver.wait(
      async () => (await heldReplies()).writing === 0,
      WAIT_TIMEOUT_MS,
      "still written",
    );
    assert.deepEqual(await heldReplies(), { held: 1, writing: 0 });
    await driver.switchTo().window(other);
    await driver.close();
    await driver.switchTo().window(app.mainHandle);
    await driver.wait(
      async () => canonical(await heldReplies()) === canonical(NONE_HELD),
      WAIT_TIMEOUT_MS,
      "still held",
    );
    assert.match((await read(orphan.id)).error ?? "", /read already or never held/);
  });

  // The commands that read a large argument as it arrives, and one that gathers it first.
  test("a large argument gets the script-message transport's answer, read as it arrives or gathered", async () => {
    const entry = (i) => ({
      fileName: `folder ${i}`,
      relativePath: `Shoots/folder ${i}`,
      extension: null,
      sizeBytes: 0,
      modifiedAt: "2024-05-01T10:00:00Z",
      isDirectory: true,
      photoExif: null,
      thumbnailR2Key: null,
      thumbnailContentType: null,
      thumbnailSize: null,
    });
    // Below the threshold on its own: the script-message transport's answer is the one to match.
    const folders = Array.from({ length: 3000 }, (_, i) => entry(i));
    const root = mkdtempSync(join(process.env.TOLVANE_E2E_TMP, "transports-root-"));
    const cases = [
      [
        "import_catalogue_scan",
        { scanId: "transports", syncStatus: "local", result: { entries: "x" } },
      ],
      [
        "generate_local_thumbnails",
        { scanId: "transports", rootPath: root, entries: "not a list" },
      ],
      ["generate_local_thumbnails", { scanId: "transports", rootPath: root, entries: folders }],
      [
        "get_cloud_upload_thumbnails",
        { scanId: "transports", rootPath: root, entries: "not a list" },
      ],
      ["check_paths_exist", { rootPath: root, relativePaths: "not a list" }],
    ];
    // In one part, and in several: a command may answer before the later parts are read.
    await app.driver.manage().setTimeouts({ script: 180_000 });
    for (const [command, sent] of cases) {
      const small = await invoke(app.driver, command, sent);
      if (sent.entries === folders) assert.equal(small.ok, true, small.error);
      for (const parts of [1, 3]) {
        const large = await inPage(
          `const [command, sent, parts] = args;
           const posted = transports.taken.posted;
           const body = { ...sent, note: "z".repeat(parts === 1 ? transports.large : (parts - 1) * transports.part + 1) };
           try {
             const value = await window.__TOLVANE__.invoke(command, body);
             return { ok: true, value, posted: transports.taken.posted - posted };
           } catch (error) {
             return { ok: false, error: String(error), errorType: typeof error,
                      posted: transports.taken.posted - posted };
           }`,
          command,
          sent,
          parts,
        );
        const expected = small.ok
          ? { ok: true, value: small.value, posted: 1 }
          : { ok: false, error: small.error, errorType: "string", posted: 1 };
        assert.deepEqual(large.value, expected, `${command} in ${parts} part(s)`);
      }
    }
    await app.driver.manage().setTimeouts({ script: WAIT_TIMEOUT_MS });
    // The application still answers.
    assert.equal(
      (await invoke(app.driver, "local_thumbnail_ping", { scanId: "after" })).value,
      pingReply("after"),
    );
  });

  test("an argument written while its first parts go arrives whole, and one that cannot be written is refused in the engine's words", async () => {
    await app.driver.manage().setTimeouts({ script: 180_000 });
    const outcome = await inPage(
      `const [piece] = args;
       const bridge = window.__TOLVANE__;
       // Members of a value after one that takes longer than the bridge's first slice of work:
       // the rest is written while its first parts are on their way.
       const slowly = (members) => {
         const value = {};
         Object.defineProperty(value, "slow", { enumerable: true, get() {
           const end = performance.now() + 80;
           while (performance.now() < end);
           return 1;
         } });
         return Object.defineProperties(value, Object.getOwnPropertyDescriptors(members));
       };
       const big = Array.from({ length: 80000 }, (_, i) =>
         ({ i, name: piece + i, n: i % 7 === 0 ? -0 : i / 3, none: undefined, f: NaN }));
       const sparse = new Array(300);
       sparse[5] = "five";
       sparse[299] = () => 1;
       const bare = Object.create(null);
       bare.z = 1;
       bare.a = [1, undefined, () => 2];
       // What JSON.stringify writes of each kind of member, beside the long list.
       const whole = slowly({ 2: "two", 1: "one", entries: big, skipped: undefined, fn() {},
         [Symbol("s")]: 1, when: new Date(0), map: new Map([[1, 2]]), bare, sparse,
         nested: { list: big.slice(0, 300), empty: {}, none: [] }, last: piece });
       const cyclic = slowly({ entries: big });
       cyclic.self = cyclic;
       const loop = {};
       loop.loop = loop;
       const thrown = slowly({ entries: big, get late() { throw "no value here"; } });
       const cases = [
         ["whole", whole],
         ["a cycle after the list", cyclic],
         ["a cycle at the list's end", slowly({ entries: big.concat([loop]) })],
         ["a BigInt at the list's end", slowly({ entries: big.concat([{ n: 10n }]) })],
         ["a getter that throws", thrown],
       ];
       const results = [];
       for (const [name, value] of cases) {
         let expected;
         try {
           expected = { text: JSON.stringify(value) };
         } catch (error) {
           expected = { error: String(error) };
         }
         const before = { ...transports.taken };
         let got;
         try {
           got = { text: JSON.stringify(await bridge.invoke("__test_echo", value)) };
         } catch (error) {
           got = { error: typeof error === "string" ? error : "not a string: " + String(error) };
         }
         const taken = { posted: transports.taken.posted - before.posted,
                         streamed: transports.taken.streamed - before.streamed };
         // The command stopped reading what never came: the command thread answers.
         const ping = await bridge.invoke("local_thumbnail_ping", { scanId: name });
         results.push({ name, same: JSON.stringify(got) === JSON.stringify(expected),
                        got: JSON.stringify(got).slice(0, 200), taken, ping,
                        parts: transports.taken.parts - before.parts });
       }
       return results;`,
      PIECE,
    ).finally(() => app.driver.manage().setTimeouts({ script: WAIT_TIMEOUT_MS }));
    assert.equal(outcome.error, undefined, outcome.error);
    for (const { name, same, got, taken, ping, parts } of outcome.value) {
      assert.equal(same, true, `${name}: ${got}`);
      assert.deepEqual(taken, { posted: 1, streamed: 1 }, `${name}: the transport taken`);
      assert.equal(ping, pingReply(name), name);
      // Two parts in flight after the first.
      if (name === "whole") assert.ok(parts >= 3, `whole: ${parts} parts`);
    }
  });

  test("an argument's text in pieces is the text they join to, on either transport", async () => {
    await app.driver.manage().setTimeouts({ script: 180_000 });
    const outcome = await inPage(
      `const [piece] = args;
       const bridge = window.__TOLVANE__;
       const long = piece.repeat(Math.ceil((3 * transports.part) / piece.length));
       const cases = [
         ["small", ['{"v":', JSON.stringify(piece), "}"]],
         ["empty pieces", ["", '{"v":1', "", "}", ""]],
         ["large", ['{"v":', JSON.stringify(long), ',"w":', JSON.stringify(piece), "}"]],
         // A pair's halves in two pieces, where a part ends: 6 units, then transports.part - 7.
         ["a pair across pieces and parts",
          ['{"v":"' + "a".repeat(transports.part - 7) + "\\ud83d", "\\ude80" + piece + '"}']],
       ];
       const results = [];
       for (const [name, pieces] of cases) {
         const text = await bridge.invokeText("__test_echo", pieces);
         results.push({ name, same: text === pieces.join(""), length: text.length });
       }
       let refused;
       try {
         await bridge.invokeText("__test_echo", ['{"v":', 1, "}"]);
       } catch (error) {
         refused = error;
       }
       return { results, refused };`,
      PIECE,
    ).finally(() => app.driver.manage().setTimeouts({ script: WAIT_TIMEOUT_MS }));
    assert.equal(outcome.error, undefined, outcome.error);
    for (const { name, same, length } of outcome.value.results) {
      assert.equal(same, true, `${name}: ${length} units back`);
    }
    assert.equal(outcome.value.refused, "Arguments must be JSON text.");
  });

  // A held reply's long lists reach the page in runs that it parses as they come.
  test("a held reply's long lists come back as the same value and the same text, wherever they stand", async () => {
    await app.driver.manage().setTimeouts({ script: 180_000 });
    const outcome = await inPage(
      `const [piece, mib] = args;
       const bridge = window.__TOLVANE__;
       const quoted = JSON.stringify(piece);
       const entry = JSON.stringify({ name: piece, path: 'a[b],c{d}"]\\\\', tags: [1, [piece, ","], { "]": "[" }],
         deep: { list: [1, [2, [3]]] } });
       // Each list about 2 MiB, so cut into runs.
       const list = (item, separator = ",") =>
         ({ item, separator, times: Math.ceil((2 * mib) / (item.length + separator.length)) });
       // [name, texts, lists, lists cut]
       const cases = [
         ["the scan's shape", ['{"entries":', ',"errors":[' + quoted + '],"root":' + quoted + "}"],
          [list(entry)], 1],
         ["a list of lists", ["", ""], [list("[1," + quoted + ",[]]")], 1],
         ["a long list inside a short one", ['[{"a":', "},1," + quoted + "]"], [list(entry)], 1],
         ["spaces, a prototype's key, a mark's look-alike and two lists",
          ['{ "__proto__" : { "polluted" : true } ,\\n "like" : "\\\\u0000' + "1.2.3.4.0" + '" , "first" :\\t',
           ' , "second" : ', " }"],
          [list(entry, " , "), list(" 7 ")], 2],
       ];
       const results = [];
       for (const [name, texts, lists, cut] of cases) {
         const expected = texts.map((text, i) => text + (i < lists.length
           ? "[" + Array(lists[i].times).fill(lists[i].item).join(lists[i].separator) + "]" : "")).join("");
         const before = { ...transports.taken };
         const back = await bridge.invokeText("__test_answer", JSON.stringify({ texts, lists }));
         const value = await bridge.invoke("__test_answer", { texts, lists });
         results.push({
           name,
           text: back === expected,
           value: JSON.stringify(value) === JSON.stringify(JSON.parse(expected)),
           prototype: Array.isArray(value) || Object.getPrototypeOf(value) === Object.prototype,
           held: transports.taken.held - before.held,
           cut: (transports.taken.runs - before.runs) / 2 === cut,
         });
       }
       return { results, clean: !("polluted" in {}) };`,
      PIECE,
      MIB,
    ).finally(() => app.driver.manage().setTimeouts({ script: WAIT_TIMEOUT_MS }));
    assert.equal(outcome.error, undefined, outcome.error);
    for (const { name, ...got } of outcome.value.results) {
      assert.deepEqual(got, { text: true, value: true, prototype: true, held: 2, cut: true }, name);
    }
    assert.equal(outcome.value.clean, true, "a prototype was changed");
  });

  test("a reply streamed while it is written stops when its page goes, read in part or not at all", async () => {
    const { driver } = app;
    for (const { read, leave } of [
      { read: true, leave: "navigate" },
      { read: false, leave: "navigate" },
      { read: true, leave: "close" },
    ]) {
      await openWindow(app, "transports-stream", "index.html?transports=stream");
      const started = await inPage(
        `const [read] = args;
         const { held } = JSON.parse(await transports.post("__test_endless_reply", {}));
         if (!read) return 0;
         const response = await fetch("/__bridge/reply/" + held,
           { headers: { "X-Tolvane-Token": transports.token } });
         // Inflated, as the bridge reads it.
         const reader = response.body.pipeThrough(new DecompressionStream("deflate-raw")).getReader();
         let got = 0;
         while (got < 2 * transports.large) got += (await reader.read()).value.length;
         return got;`,
        read,
      );
      assert.equal(started.error, undefined, started.error);
      // The writer, and the held stream while unread.
      assert.deepEqual(
        await heldReplies(),
        { held: read ? 0 : 1, writing: 1 },
        `${read} ${leave}: the writer runs`,
      );
      if (leave === "navigate") {
        await driver.get(new URL("index.html?transports=after", MAIN_URL).href);
        await waitForPage(driver);
      }
      await driver.close();
      await driver.switchTo().window(app.mainHandle);
      await driver.wait(
        async () => canonical(await heldReplies()) === canonical(NONE_HELD),
        WAIT_TIMEOUT_MS,
        `${read} ${leave}: still written`,
      );
    }
  });
});
