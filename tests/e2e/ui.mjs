// What the interface tests share on top of the harness: drives as folders, scans planted in the
// real catalogue through the page, waiting for page text, the windows by address, a recorder of
// the status message, and local storage reaching the disk before a relaunch reads it.
import assert from "node:assert/strict";
import {
  lstatSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  renameSync,
  rmSync,
  utimesSync,
  writeFileSync,
} from "node:fs";
import { randomUUID } from "node:crypto";
import { execFileSync, spawnSync } from "node:child_process";
import { basename, dirname, extname, join } from "node:path";
import {
  MAIN_URL,
  WAIT_TIMEOUT_MS,
  invoke,
  launchApp,
  sleep,
  switchToWindowWithUrl,
  waitForPage,
} from "./harness.mjs";

// The setting that lets a plugged drive be scanned by itself; tests that plug drives turn it off.
export const AUTO_INDEX_KEY = "tolvane-auto-index-mounted-drives";

export const WINDOW_URLS = {
  main: MAIN_URL,
  menubar: new URL("index.html?mode=menubar", MAIN_URL).href,
  preferences: new URL("index.html?mode=preferences", MAIN_URL).href,
};

/** The interface bundle the application under test embeds: its build folder's ui-dist. */
export function bundleDir() {
  const app = process.env.TOLVANE_APP;
  if (!app) throw new Error("TOLVANE_APP is not set: run the tests through tests/e2e/run.sh");
  return join(dirname(app), "ui-dist");
}

// Whole seconds, so the native side writes the same text for it (no fraction).
export const FIXTURE_MTIME = new Date("2024-05-01T10:00:00Z");

/**
 * Writes `files` (relative path -> contents) under `root` with FIXTURE_MTIME, and the empty
 * `folders`: the same contents and times on two drives give the same duplicate key.
 */
export function writeDrive(root, files, folders = []) {
  for (const [relative, contents] of Object.entries(files)) {
    mkdirSync(dirname(join(root, relative)), { recursive: true });
    writeFileSync(join(root, relative), contents);
    utimesSync(join(root, relative), FIXTURE_MTIME, FIXTURE_MTIME);
  }
  for (const folder of folders) mkdirSync(join(root, folder), { recursive: true });
}

/**
 * Makes a volumes folder with one folder per drive: `drives` maps a drive name to its files
 * (relative path -> contents, a string or Buffer). Every file and folder gets FIXTURE_MTIME.
 * Answers { dir, env, paths } where env sets TOLVANE_VOLUMES_DIR and paths maps names to roots.
 */
export function makeVolumes(drives = {}) {
  const base = process.env.TOLVANE_E2E_TMP;
  if (!base) throw new Error("TOLVANE_E2E_TMP is not set: run the tests through tests/e2e/run.sh");
  const dir = mkdtempSync(join(base, "volumes-"));
  const paths = {};
  for (const [name, files] of Object.entries(drives)) {
    const root = join(dir, name);
    mkdirSync(root);
    const folders = new Set([root]);
    for (const [relative, contents] of Object.entries(files)) {
      const file = join(root, relative);
      for (let parent = dirname(file); parent.startsWith(root); parent = dirname(parent)) {
        folders.add(parent);
      }
      mkdirSync(dirname(file), { recursive: true });
      writeFileSync(file, contents);
      utimesSync(file, FIXTURE_MTIME, FIXTURE_MTIME);
    }
    // Deepest first: touching a folder's children changes its own time.
    for (const folder of [...folders].sort((a, b) => b.length - a.length)) {
      utimesSync(folder, FIXTURE_MTIME, FIXTURE_MTIME);
    }
    paths[name] = root;
  }
  return { dir, env: { TOLVANE_VOLUMES_DIR: dir }, paths };
}

// /media/<name>/<drive> is a volume root on Linux; writing there needs root. Drives are made
// beside the volumes folder and enter and leave it by one rename each.
export function makeMediaVolumes() {
  const run = `tolvane-e2e-${process.pid}-${randomUUID().slice(0, 8)}`;
  const dir = join("/media", run);
  const outside = join("/media", `${run}-out`);
  mkdirSync(dir);
  mkdirSync(outside);
  /** Answers the drive's root once plugged in. */
  const drive = (name, files = { "a.txt": "a" }) => {
    const root = join(outside, name);
    mkdirSync(root, { recursive: true });
    for (const [relative, contents] of Object.entries(files)) {
      mkdirSync(join(root, relative, ".."), { recursive: true });
      writeFileSync(join(root, relative), contents);
    }
    return join(dir, name);
  };
  return {
    dir,
    env: { TOLVANE_VOLUMES_DIR: dir },
    drive,
    plug: (name) => renameSync(join(outside, name), join(dir, name)),
    unplug: (name) => renameSync(join(dir, name), join(outside, name)),
    remove: () => {
      rmSync(dir, { recursive: true, force: true });
      rmSync(outside, { recursive: true, force: true });
    },
  };
}

/**
 * Whether drives can be made under /media, for a test to skip without them. Under CI=true a
 * skip would hide that the drive tests never ran: there it throws the reason instead.
 */
export const canWriteMedia = () => {
  try {
    rmSync(mkdtempSync("/media/tolvane-e2e-probe-"), { recursive: true });
    return true;
  } catch (error) {
    if (process.env.CI === "true") {
      throw new Error(`needs root to write under /media (CI=true runs every drive test): ${error}`);
    }
    return false;
  }
};

// RFC 3339 in UTC as the native side writes it: "+00:00", a fraction only when not zero.
function rfc3339(mtimeNs) {
  const seconds = mtimeNs / 1_000_000_000n;
  const nanos = Number(mtimeNs % 1_000_000_000n);
  const whole = new Date(Number(seconds) * 1000).toISOString().slice(0, 19);
  if (nanos === 0) return `${whole}+00:00`;
  const digits = String(nanos).padStart(9, "0");
  const fraction =
    nanos % 1_000_000 === 0 ? digits.slice(0, 3) : nanos % 1000 === 0 ? digits.slice(0, 6) : digits;
  return `${whole}.${fraction}+00:00`;
}

function entry(fileName, relativePath, stat, isDirectory) {
  const extension = isDirectory ? "" : extname(fileName).slice(1);
  return {
    fileName,
    relativePath,
    extension: extension === "" ? null : extension,
    sizeBytes: isDirectory ? 0 : Number(stat.size),
    modifiedAt: rfc3339(stat.mtimeNs),
    isDirectory,
    photoExif: null,
    thumbnailR2Key: null,
    thumbnailContentType: null,
    thumbnailSize: null,
  };
}

/**
 * A ScanResult of `rootPath`: its files and folders read from the disk when the folder
 * exists (a small fixture: no pruning), else the root entry alone.
 */
export function scanResultOf(rootPath, { rootTotalBytes = null, rootAvailableBytes = null } = {}) {
  const entries = [];
  let root;
  try {
    root = lstatSync(rootPath, { bigint: true });
  } catch {
    root = null;
  }
  if (root?.isDirectory()) {
    entries.push(entry(basename(rootPath), ".", root, true));
    const walk = (relative) => {
      for (const name of readdirSync(join(rootPath, relative)).sort()) {
        const path = relative ? `${relative}/${name}` : name;
        const stat = lstatSync(join(rootPath, path), { bigint: true });
        if (!stat.isDirectory() && !stat.isFile()) continue;
        entries.push(entry(name, path, stat, stat.isDirectory()));
        if (stat.isDirectory()) walk(path);
      }
    };
    walk("");
  } else {
    entries.push({
      ...entry(basename(rootPath), ".", { size: 0n, mtimeNs: 0n }, true),
      modifiedAt: null,
    });
  }
  return {
    entries,
    errors: [],
    rootPath,
    rootTotalBytes,
    rootAvailableBytes,
    scannedAt: new Date().toISOString().replace("Z", "+00:00"),
    skippedEntries: 0,
  };
}

/**
 * Saves a scan of `rootPath` in the real catalogue with import_catalogue_scan, invoked from
 * the current window. Answers { scanId, result, session }.
 */
export async function plantScan(
  driver,
  rootPath,
  { scanId = randomUUID(), syncStatus = "pending", rootTotalBytes, rootAvailableBytes } = {},
) {
  const result = scanResultOf(rootPath, { rootTotalBytes, rootAvailableBytes });
  const reply = await invoke(driver, "import_catalogue_scan", {
    scanId,
    result,
    syncStatus,
  });
  assert.equal(reply.ok, true, `import_catalogue_scan of ${rootPath}: ${reply.error}`);
  return { scanId, result, session: reply.value };
}

/** A real JPEG of this size made by ffmpeg, its hue turned by `seed`: its bytes. */
export function jpegFixture(dir, size, seed) {
  const path = join(dir, `fixture-${size}-${seed}.jpg`);
  execFileSync("ffmpeg", [
    ...["-hide_banner", "-loglevel", "error", "-f", "lavfi"],
    ...["-i", `testsrc2=size=${size}`, "-vf", `hue=h=${seed * 37}`, "-frames:v", "1", path],
  ]);
  return readFileSync(path);
}

/** Whether keys can be typed through the X server (a window manager and xdotool). */
export const HAVE_KEYBOARD =
  spawnSync("wmctrl", ["-m"]).status === 0 && spawnSync("xdotool", ["version"]).status === 0;

const managedWindows = (title) =>
  execFileSync("wmctrl", ["-l"], { encoding: "utf8" })
    .split("\n")
    .filter((line) => line.endsWith(` ${title}`))
    .map((line) => line.split(/\s+/)[0]);

/**
 * Waits until the window with this exact title has the focus. A window the app presents takes
 * the focus when it arrives, maybe after it is mapped: keys typed elsewhere before would go to it.
 */
export async function waitForActiveWindow(title, { timeout = WAIT_TIMEOUT_MS } = {}) {
  const active = () =>
    spawnSync("xdotool", ["getactivewindow", "getwindowname"], { encoding: "utf8" }).stdout;
  const deadline = Date.now() + timeout;
  while (active().trim() !== title) {
    if (Date.now() > deadline) throw new Error(`the window titled ${title} never had the focus`);
    await sleep(100);
  }
}

/** Types keys through the X server into the managed window with this exact title. */
export function typeInto(title, ...keys) {
  const ids = managedWindows(title);
  assert.equal(ids.length, 1, `windows titled ${title}: ${ids}`);
  execFileSync("xdotool", ["windowactivate", "--sync", ids[0]]);
  execFileSync("xdotool", ["key", "--delay", "100", ...keys]);
}

/**
 * Skips a first start's welcome tour once it shows. It takes the keyboard focus when it opens,
 * which closes a window menu opened by keys just before.
 */
export async function skipTour(driver) {
  const skip = { xpath: "//button[normalize-space(.)='Skip Tour']" };
  await driver.wait(async () => (await driver.findElements(skip)).length > 0, WAIT_TIMEOUT_MS);
  // Clicked by script: the splash may still lie over the tour as it fades.
  await driver.executeScript("arguments[0].click()", await driver.findElement(skip));
  await driver.wait(async () => (await driver.findElements(skip)).length === 0, WAIT_TIMEOUT_MS);
}

/** Waits until the page's visible text holds `text` (a string or a RegExp); answers it. */
export async function waitForText(driver, text, { timeout = WAIT_TIMEOUT_MS } = {}) {
  let seen = "";
  const matches = () => (typeof text === "string" ? seen.includes(text) : text.test(seen));
  await driver
    .wait(async () => {
      seen = await driver.executeScript("return document.body?.innerText ?? ''").catch(() => "");
      return matches();
    }, timeout)
    .catch(() => {
      throw new Error(`page never showed ${text}; it shows:\n${seen.slice(0, 2000)}`);
    });
  return seen;
}

// Sizes the window so that the page's own view is this size (the frame takes the rest).
export async function resizeView(driver, width, height) {
  const view = () => driver.executeScript("return [window.innerWidth, window.innerHeight]");
  let seen = [];
  for (let attempt = 0; attempt < 3; attempt++) {
    const outer = await driver.manage().window().getRect();
    const [innerWidth, innerHeight] = await view();
    await driver
      .manage()
      .window()
      .setRect({
        width: width + (outer.width - innerWidth),
        height: height + (outer.height - innerHeight),
      });
    const settled = await driver
      .wait(async () => {
        seen = await view();
        return seen[0] === width && seen[1] === height;
      }, 3000)
      .catch(() => false);
    if (settled) return;
  }
  assert.deepEqual(seen, [width, height], "the page's view never took the asked size");
}

/** Waits until `read()` answers a value deep-equal to `wanted`; else fails showing the last. */
export async function waitForEqual(driver, read, wanted, timeout = WAIT_TIMEOUT_MS) {
  let seen;
  await driver
    .wait(async () => {
      seen = await read();
      return JSON.stringify(seen) === JSON.stringify(wanted);
    }, timeout)
    .catch(() => assert.deepEqual(seen, wanted));
}

/** Waits until the start-up splash has faded and gone: until then it lies over the window. */
export async function waitForSplashGone(driver, timeout = WAIT_TIMEOUT_MS) {
  await driver.wait(
    () => driver.executeScript("return !document.getElementById('startup-splash')"),
    timeout,
  );
}

/** Waits until the main window's library shows with the splash gone. */
export async function waitForLibrary(driver) {
  await waitForText(driver, "Drive library");
  await waitForSplashGone(driver);
}

/** Reloads the main window and waits until its library shows with the splash gone. */
export async function reloadLibrary(driver) {
  await driver.navigate().refresh();
  await waitForLibrary(driver);
}

/**
 * Switches to the window "main", "menubar" or "preferences" by its address, waiting for the
 * shell to create it, and waits for its page. Answers the handle.
 */
export async function switchToWindow(app, label, timeout = WAIT_TIMEOUT_MS) {
  const url = WINDOW_URLS[label];
  if (!url) throw new Error(`no window "${label}"`);
  const { driver } = app;
  if (label === "main" && app.mainHandle) {
    await driver.switchTo().window(app.mainHandle);
  } else {
    await switchToWindowWithUrl(driver, (u) => u === url, timeout);
  }
  await waitForPage(driver);
  return driver.getWindowHandle();
}

/**
 * Records, in the current window, every text the element matching `selector` shows, from now
 * on: a MutationObserver, so a message replaced before the test looks is still seen (texts
 * set within one task show as the last). The element may appear later. Read them with
 * recordedMessages.
 */
export async function recordMessages(driver, selector) {
  await driver.executeScript(
    `const selector = arguments[0];
     const record = (window.__e2eMessages = { texts: [], observer: null });
     const note = (el) => {
       const text = el.textContent;
       if (record.texts[record.texts.length - 1] !== text) record.texts.push(text);
     };
     const look = () => {
       const el = document.querySelector(selector);
       if (el) note(el);
     };
     record.observer = new MutationObserver(look);
     record.observer.observe(document.documentElement, {
       subtree: true, childList: true, characterData: true,
     });
     look();`,
    selector,
  );
}

export async function recordedMessages(driver) {
  return driver.executeScript("return window.__e2eMessages?.texts ?? []");
}

/** Waits until a recorded message passes `match` (a text or a function); answers all of them. */
export async function waitForMessage(driver, match, timeout = WAIT_TIMEOUT_MS) {
  const test = typeof match === "function" ? match : (text) => text === match;
  let texts = [];
  await driver
    .wait(async () => {
      texts = await recordedMessages(driver);
      return texts.some(test);
    }, timeout)
    .catch(() => {
      throw new Error(`no message matching ${match}; recorded ${JSON.stringify(texts)}`);
    });
  return texts;
}

/**
 * WebKit writes local storage to disk about a second after the change, and a WebDriver session
 * ends with the browser killed: wait until the key (and, when given, its value) is in the
 * local-storage files of `home`.
 */
export async function waitForLocalStorageOnDisk(home, key, value) {
  const needles = (text) => [Buffer.from(text, "utf8"), Buffer.from(text, "utf16le")];
  const wanted = value === undefined ? [needles(key)] : [needles(key), needles(value)];
  const holds = (bytes) => wanted.every((forms) => forms.some((needle) => bytes.includes(needle)));
  const onDisk = () =>
    readdirSync(join(home, ".local/share"), { recursive: true })
      .filter((name) => /localstorage/i.test(name))
      .some((name) => {
        try {
          return holds(readFileSync(join(home, ".local/share", name)));
        } catch {
          return false; // a folder, or a file being replaced
        }
      });
  // A loaded machine may take well over ten seconds to write it; the wait ends as soon as it is there.
  const deadline = Date.now() + 60_000;
  while (!onDisk() && Date.now() < deadline) await sleep(100);
  assert.ok(onDisk(), `local storage never reached the disk under ${home}`);
}

/**
 * The sentinel of a "nothing more happens" check: answers once the page has handled what it had
 * pending. The command thread answers in arrival order, so a ping sent now answers after the
 * commands sent before it, and a task later the page has set what their answers bring. Twice,
 * for a flow that sends one more command after an answer.
 */
export async function settled(driver) {
  await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const task = () => new Promise((r) => setTimeout(r, 0));
     (async () => {
       for (let round = 0; round < 2; round++) {
         await window.__TOLVANE__.invoke("local_thumbnail_ping", { scanId: "settled" });
         await task();
         await task();
       }
     })().then(() => done(), (error) => done(String(error)));`,
  );
}

// A key of the tests' own, written in one window after what it had to say: once another window
// has heard it, that window has heard everything written before it.
export const SENTINEL_KEY = "tolvane-e2e-sentinel";

/**
 * Records, in the current page, the keys of the storage events it hears and whether it has
 * begun to leave (a reload starts so). Read with heardSentinel.
 */
export const recordStorageEvents = (driver) =>
  driver.executeScript(`
    window.__e2eStorage = { keys: [], leaving: false };
    addEventListener("storage", (event) => window.__e2eStorage.keys.push(event.key));
    addEventListener("beforeunload", () => (window.__e2eStorage.leaving = true));`);

/** Writes SENTINEL_KEY from the current window; each write is a new value. */
export const writeSentinel = (driver) =>
  driver.executeScript("localStorage.setItem(arguments[0], crypto.randomUUID())", SENTINEL_KEY);

/**
 * Waits until the current page, recording since recordStorageEvents, has heard SENTINEL_KEY
 * written in another window or has begun to leave, and has handled what it heard; answers
 * whether the page stayed. Clears what it heard, for the next sentinel.
 */
export async function heardSentinel(driver) {
  await driver.wait(
    () =>
      driver
        .executeScript(
          `const heard = window.__e2eStorage;
           return !heard || heard.leaving || heard.keys.includes(arguments[0]);`,
          SENTINEL_KEY,
        )
        .catch(() => false),
    WAIT_TIMEOUT_MS,
  );
  await settled(driver).catch(() => {}); // a page that is leaving answers no ping
  return driver
    .executeScript(
      `const heard = window.__e2eStorage;
       if (!heard || heard.leaving) return false;
       heard.keys = [];
       return true;`,
    )
    .catch(() => false);
}

/** Launches, runs `body(app)`, keeps artefacts named after test `t` on failure, and quits. */
export async function withApp(options, t, body) {
  const app = await launchApp(options);
  try {
    return await body(app);
  } catch (error) {
    await app.saveArtifacts(t.name);
    throw error;
  } finally {
    await app.keepOutputIfGone(t.name);
    await app.quit();
  }
}

/** Every message the main window has set so far, in order ({text, status}). */
export async function windowMessages(driver) {
  return driver.executeScript("return window.__TOLVANE_TEST__.messages()");
}

/**
 * Waits until the window's messages hold `texts` in this order (others may come between);
 * answers the messages. The status bar may show a job's line over a message, so this reads
 * what the window set rather than what the bar shows.
 */
export async function waitForWindowMessages(driver, texts, timeout = WAIT_TIMEOUT_MS) {
  let seen = [];
  const inOrder = () => {
    let at = 0;
    for (const { text } of seen) if (text === texts[at]) at++;
    return at === texts.length;
  };
  await driver
    .wait(async () => {
      // A window that is reloading has no messages to read for a moment.
      seen = await windowMessages(driver).catch(() => seen);
      return inOrder();
    }, timeout)
    .catch(() => {
      throw new Error(
        `messages never held ${JSON.stringify(texts)} in order; seen ${JSON.stringify(seen.map((m) => m.text))}`,
      );
    });
  return seen;
}

// Raw access to the database the page's store made: its shape, or one store's records, or a put.
export const rawStore = (driver, action, storeName, record) =>
  driver.executeAsyncScript(
    `const [action, storeName, record, done] = arguments;
     const open = indexedDB.open("vorlan-scanner");
     open.onsuccess = () => {
       const db = open.result;
       if (action === "shape") {
         done({ version: db.version, stores: [...db.objectStoreNames].sort() });
         return db.close();
       }
       const tx = db.transaction(storeName, action === "put" ? "readwrite" : "readonly");
       const os = tx.objectStore(storeName);
       const req = action === "put" ? os.put(record) : os.getAll();
       tx.oncomplete = () => { db.close(); done(req.result); };
       tx.onerror = () => done(String(tx.error));
     };
     open.onerror = () => done(String(open.error));`,
    action,
    storeName,
    record ?? null,
  );

/** A store summary as the interface writes one, for planting. */
export const storedScanSummary = (id, rootPath, extra = {}) => ({
  id,
  rootPath,
  scannedAt: "2024-05-01T10:00:00Z",
  savedAt: "2024-05-01T10:00:00Z",
  entries: 1,
  files: 0,
  folders: 1,
  previewEntries: [],
  skippedEntries: 0,
  errors: 0,
  totalBytes: null,
  availableBytes: null,
  syncStatus: "pending",
  ...extra,
});

/** Waits until the current window paints `theme` ("light" or "dark"). */
export const waitForTheme = (driver, theme) =>
  driver.wait(
    () =>
      driver.executeScript("return document.documentElement.dataset.theme === arguments[0]", theme),
    5000,
  );

// The shown elements matching `selector` (a list of selectors, each of which must match a shown
// element) whose text reads below 4.5:1 on the background painted beneath it (translucent
// layers composed), as "text: ratio".
export const lowContrast = (driver, selector) =>
  driver.executeScript(
    `const parse = (text) => {
       const [r, g, b, a = 1] = text.match(/[\\d.]+/g).map(Number);
       return { r, g, b, a };
     };
     const over = (top, under) => ({
       r: top.r * top.a + under.r * (1 - top.a),
       g: top.g * top.a + under.g * (1 - top.a),
       b: top.b * top.a + under.b * (1 - top.a),
       a: 1,
     });
     const luminance = ({ r, g, b }) => {
       const f = (c) => ((c /= 255) <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
       return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
     };
     const painted = (el) => {
       const layers = [];
       for (let at = el; at; at = at.parentElement) {
         const layer = parse(getComputedStyle(at).backgroundColor);
         if (layer.a > 0) layers.push(layer);
         if (layer.a >= 1) break;
       }
       let colour = { r: 255, g: 255, b: 255, a: 1 };
       for (const layer of layers.reverse()) colour = over(layer, colour);
       return colour;
     };
     const low = [];
     const checked = new Set();
     for (const el of document.querySelectorAll(arguments[0])) {
       if (!el.getClientRects().length || !el.textContent.trim()) continue;
       for (const one of arguments[0].split(", ")) if (el.matches(one)) checked.add(one);
       const style = getComputedStyle(el);
       const background = painted(el);
       // Drawn text (the word-mark) is painted with its fill.
       const text = over(parse(el instanceof SVGElement ? style.fill : style.color), background);
       const [light, dark] = [luminance(text), luminance(background)].sort((a, b) => b - a);
       const ratio = (light + 0.05) / (dark + 0.05);
       if (ratio < 4.5) low.push(el.textContent.trim().slice(0, 40) + ": " + ratio.toFixed(2));
     }
     // Every kind asked for was on screen: a missing one would pass unseen.
     for (const one of arguments[0].split(", ")) if (!checked.has(one)) low.push("none shown: " + one);
     return low;`,
    selector,
  );
