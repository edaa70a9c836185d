// What the interface benchmarks share: small trees saved through the bridge the way a scan
// saves them, a page script's answer, and statistics.
import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { launchApp } from "../tests/e2e/harness.mjs";

/**
 * Makes `count` trees of gen_tree's (5 folders, 50 files) under `dir` and saves each from the
 * current window as the scan flow does: start_scan, then import_catalogue_scan.
 */
export async function saveSmallScans(driver, genTree, dir, count) {
  mkdirSync(dir, { recursive: true });
  for (let i = 0; i < count; i++) {
    const tree = join(dir, `tree-${String(i).padStart(3, "0")}`);
    execFileSync(genTree, [tree, "5", "50"]);
    const outcome = await driver.executeAsyncScript(
      `const [path, done] = arguments;
       const bridge = window.__TOLVANE__;
       const scanId = crypto.randomUUID();
       bridge.invoke("start_scan", { scanId, path })
         .then((result) => bridge.invoke("import_catalogue_scan",
           { scanId, result, syncStatus: "pending" }))
         .then(() => done({ ok: true }), (error) => done({ error: String(error) }));`,
      tree,
    );
    if (outcome.error) throw new Error(`saving ${tree}: ${outcome.error}`);
  }
}

/**
 * The workspace stand-in's control call. The stand-in closes an idle kept-alive connection
 * after a few seconds; a call that meets one closing is sent again on a new one.
 */
export const standinControl = (standin) => async (name, body) => {
  try {
    return await standin.control(name, body);
  } catch (error) {
    if (error.cause?.code !== "UND_ERR_SOCKET") throw error;
    return standin.control(name, body);
  }
};

/** Median, 95th percentile (nearest rank) and worst of `values`. */
export function stats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const rank = (p) => sorted[Math.max(0, Math.ceil(p * sorted.length) - 1)];
  return {
    median: rank(0.5),
    p95: rank(0.95),
    worst: sorted[sorted.length - 1],
  };
}

export const ms = (v) => `${v.toFixed(0).padStart(5)} ms`;

/** A goal as every benchmark prints it beside its figure: "(goal <= 1.2x: met)". */
export const goal = (met, text) => `(goal ${text}: ${met ? "met" : "not met"})`;

export function printRows(title, rows) {
  const width = Math.max(...rows.map(([k]) => k.length));
  console.log(title);
  for (const [k, v] of rows) console.log(`  ${k.padEnd(width)}  ${v}`);
}

/** Runs `body` (an async function body reading `args`) in the current window; answers its value. */
export async function inPage(driver, body, ...args) {
  const outcome = await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const args = Array.from(arguments).slice(0, -1);
     (async (...args) => { ${body} })(...args).then(
       (value) => done({ value }), (error) => done({ error: String(error) }));`,
    ...args,
  );
  if (outcome.error) throw new Error(outcome.error);
  return outcome.value;
}

/**
 * Prepares `home` before the measured launch, with automatic scans of mounted drives off:
 * `work(driver)` runs in one launch, then the app quits; answers its value.
 */
export async function beforeLaunch(home, work) {
  const app = await launchApp({ home });
  try {
    const { driver } = app;
    await driver.manage().setTimeouts({ script: 1_800_000 });
    await driver.executeScript(
      "localStorage.setItem('tolvane-auto-index-mounted-drives', 'false')",
    );
    const value = await work(driver);
    // Local storage reaches the disk about a second after the change.
    await new Promise((resolve) => setTimeout(resolve, 2000));
    return value;
  } finally {
    await app.quit();
  }
}

/**
 * Saves scans in `home` before the measured launch (as beforeLaunch): `body` runs in the page
 * (as inPage) with the bridge as `bridge`; answers the body's value.
 */
export function saveBeforeLaunch(home, body, ...args) {
  return beforeLaunch(home, (driver) =>
    inPage(driver, `const bridge = window.__TOLVANE__; ${body}`, ...args),
  );
}

/**
 * Waits for the library, signs in as `userId` with the cloud thumbnail setting `thumbnails`,
 * reloads and waits for the sync button of `driveName`; answers the button's selector.
 */
export async function signedInAtTile(driver, driveName, userId, thumbnails) {
  const tile = `button[aria-label="Sync ${driveName} to cloud"]`;
  const ready = (test) =>
    inPage(
      driver,
      `${PAGE_UNTIL}
       await until(() => !document.getElementById("startup-splash") && ${test});`,
      tile,
    );
  await ready("document.body.textContent.includes('Drive library')");
  await driver.executeScript(
    `localStorage.setItem("tolvane-auto-index-mounted-drives", "false");
     localStorage.setItem("tolvane-onboarding-tour-seen-v1", "true");
     localStorage.setItem("tolvane-cloud-thumbnails", String(arguments[1]));
     return window.__TOLVANE_TEST__.signIn(arguments[0]);`,
    userId,
    thumbnails,
  );
  await driver.navigate().refresh();
  await ready("document.querySelector(args[0])");
  return tile;
}

// Page helpers: waiting by frames, buttons by text, library cards by name.
export const PAGE_WAITS = `
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
  // The frame after a change is drawn: the next frame's callback runs after that paint.
  const painted = async () => { await frame(); await frame(); };
  const until = async (test, timeout = 120000) => {
    const started = performance.now();
    while (!test()) {
      if (performance.now() - started > timeout) throw new Error("timed out waiting");
      await frame();
    }
  };
  const buttonIn = (root, text) =>
    [...root.querySelectorAll("button")].find((b) => b.textContent.trim() === text);
  const card = (name) => document.querySelector("article[aria-label='" + name + "']");
`;

/**
 * Page code: the page thread's gaps over `stallMs`, as `beat` and `window.__benchHeartbeat`. A
 * MessageChannel loop needs no long-task support; `timerMs` makes it a timer chain of that
 * period instead. `reset()` starts the gaps again, `take()` answers them and starts again,
 * `stop()` answers them and ends the loop.
 */
export const heartbeat = (stallMs, timerMs = 0) => `
  const beat = (() => {
    const beat = (window.__benchHeartbeat = { last: performance.now(), gaps: [], on: true });
    const channel = new MessageChannel();
    const next = () => ${timerMs > 0 ? `setTimeout(tick, ${timerMs})` : "channel.port2.postMessage(0)"};
    const tick = () => {
      const now = performance.now();
      if (now - beat.last > ${stallMs}) beat.gaps.push(now - beat.last);
      beat.last = now;
      if (beat.on) next();
    };
    channel.port1.onmessage = tick;
    next();
    beat.reset = () => { beat.gaps = []; beat.last = performance.now(); };
    beat.take = () => { const gaps = beat.gaps; beat.reset(); return gaps; };
    beat.stop = () => { beat.on = false; return beat.gaps; };
    return beat;
  })();`;

export const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)] ?? NaN;
};
export const worst = (values) => Math.max(...values);

/** Page code: `until(test)` resolves with the time of the first frame at which `test()` holds. */
export const PAGE_UNTIL = `
  const until = (test, timeout = 1800000) => new Promise((resolve, reject) => {
    const started = performance.now();
    const look = () => {
      if (test()) return resolve(performance.now());
      if (performance.now() - started > timeout) return reject(new Error("timed out waiting"));
      requestAnimationFrame(look);
    };
    look();
  });
`;
