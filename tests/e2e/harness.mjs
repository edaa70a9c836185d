// Drives the automation build through WebKitWebDriver. Each launch starts its own driver
// process (so a test can give the application its own environment), in its own process group,
// and stops that group by id when done. run.sh provides the display, bus and temporary folder.
import { spawn } from "node:child_process";
import {
  accessSync,
  constants,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  writeFileSync,
} from "node:fs";
import { createServer } from "node:net";
import { delimiter, dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { Capabilities, WebDriver } from "selenium-webdriver";
import { Executor, HttpClient } from "selenium-webdriver/http/index.js";
import { spawnWorkspaceStandin } from "../workspace-standin/spawn.mjs";

const HERE = dirname(fileURLToPath(import.meta.url));
export const ARTIFACTS_DIR = join(HERE, "artifacts");
export const MAIN_URL = "tolvane://localhost/index.html";
const APP_ORIGIN = "tolvane://localhost";

const SESSION_TIMEOUT_MS = 30_000;
const DRIVER_READY_TIMEOUT_MS = 10_000;
const QUIT_TIMEOUT_MS = 10_000;
const WAIT_TIMEOUT_MS = 15_000;
const LOG_LIMIT = 64 * 1024;

const liveGroups = new Set();
process.on("exit", () => {
  for (const pgid of liveGroups) {
    try {
      process.kill(-pgid, "SIGKILL");
    } catch {}
  }
});

function appBinary() {
  const app = process.env.TOLVANE_APP;
  if (!app)
    throw new Error("TOLVANE_APP is not set: run the tests through tests/e2e/run.sh APP_BINARY");
  try {
    accessSync(app, constants.X_OK);
  } catch {
    throw new Error(
      `Application binary ${app} is missing or not executable: build it with ` +
        "cmake -B build -DTOLVANE_AUTOMATION=ON && cmake --build build",
    );
  }
  return app;
}

function webDriverBinary() {
  const named = process.env.WEBKIT_WEBDRIVER;
  const candidates = named
    ? [named]
    : (process.env.PATH ?? "").split(delimiter).map((dir) => join(dir, "WebKitWebDriver"));
  for (const candidate of candidates) {
    try {
      accessSync(candidate, constants.X_OK);
      return candidate;
    } catch {}
  }
  throw new Error("WebKitWebDriver not found: apt-get install webkit2gtk-driver");
}

function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
  });
}

/** A pause of `ms`: a poll's step or a fixture's pace, never a wait for something to happen. */
export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * Polls `check` (a state that only moves forward) until it answers something truthy, and
 * answers that; fails naming `what` after `timeout` ms.
 */
export async function waitFor(what, check, timeout = WAIT_TIMEOUT_MS) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

function withTimeout(promise, ms, message) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(message)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

// The promise's value, or `fallback` once `ms` have passed; the timer never outlives the race, so
// a settled race does not hold the test process open.
export function settleWithin(promise, ms, fallback) {
  let timer;
  const limit = new Promise((resolve) => {
    timer = setTimeout(() => resolve(fallback), ms);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

// A fresh HOME with its own XDG folders, under run.sh's temporary folder.
export function makeHome() {
  const base = process.env.TOLVANE_E2E_TMP;
  if (!base) throw new Error("TOLVANE_E2E_TMP is not set: run the tests through tests/e2e/run.sh");
  const home = mkdtempSync(join(base, "home-"));
  for (const sub of [".config", ".local/share", ".cache"]) {
    mkdirSync(join(home, sub), { recursive: true, mode: 0o700 });
  }
  return home;
}

// The environment entries that point the application at `home`.
export function homeEnv(home) {
  return {
    HOME: home,
    XDG_CONFIG_HOME: join(home, ".config"),
    XDG_DATA_HOME: join(home, ".local/share"),
    XDG_CACHE_HOME: join(home, ".cache"),
  };
}

class DriverProcess {
  constructor(child) {
    this.child = child;
    this.log = "";
    this.exited = new Promise((r) => child.once("exit", (code, signal) => r({ code, signal })));
    const keep = (chunk) => {
      this.log = (this.log + chunk.toString()).slice(-LOG_LIMIT);
    };
    child.stdout.on("data", keep);
    child.stderr.on("data", keep);
    // A launch nobody quit must not keep the test process alive; the exit handler stops it.
    child.unref();
    child.stdout.unref();
    child.stderr.unref();
    liveGroups.add(child.pid);
  }

  get running() {
    return this.child.exitCode === null && this.child.signalCode === null;
  }

  // The group holds the driver, the application it launched and the web processes.
  async stop() {
    const pgid = this.child.pid;
    const signalGroup = (signal) => {
      try {
        process.kill(-pgid, signal);
      } catch {}
    };
    signalGroup("SIGTERM");
    const ended = await settleWithin(
      this.exited.then(() => true),
      3000,
      false,
    );
    if (!ended) signalGroup("SIGKILL");
    await this.exited;
    // Children of the group may outlive its leader.
    signalGroup("SIGKILL");
    liveGroups.delete(pgid);
  }
}

async function startDriver(env) {
  const binary = webDriverBinary();
  const port = await freePort();
  const child = spawn(binary, [`--port=${port}`, "--host=local"], {
    env,
    detached: true,
    stdio: ["ignore", "pipe", "pipe"],
  });
  const driverProcess = new DriverProcess(child);
  const spawnError = new Promise((_, reject) => child.once("error", reject));
  const url = `http://127.0.0.1:${port}`;
  const deadline = Date.now() + DRIVER_READY_TIMEOUT_MS;
  try {
    for (;;) {
      if (!driverProcess.running)
        throw new Error(`WebKitWebDriver exited early:\n${driverProcess.log}`);
      const status = await Promise.race([
        fetch(`${url}/status`).then(
          (r) => r.ok,
          () => false,
        ),
        spawnError,
      ]);
      if (status) break;
      if (Date.now() > deadline) throw new Error(`WebKitWebDriver did not answer on ${url}`);
      await sleep(50);
    }
  } catch (error) {
    await driverProcess.stop();
    throw error;
  }
  return { driverProcess, url };
}

export class App {
  constructor({ driver, driverProcess, home }) {
    this.driver = driver;
    this.driverProcess = driverProcess;
    this.home = home;
    this.mainHandle = null;
    // Set by a test that ends the application itself.
    this.endedOnPurpose = false;
    // Stopped after the application: a workspace stand-in started for it.
    this.stopAfterQuit = [];
  }

  get log() {
    return this.driverProcess.log;
  }

  async quit() {
    if (this.driver) {
      await withTimeout(this.driver.quit(), QUIT_TIMEOUT_MS, "quit timed out").catch(() => {});
      this.driver = null;
    }
    await this.driverProcess.stop();
    for (const stop of this.stopAfterQuit.splice(0)) await stop();
  }

  // A session that died under a subtest throws nothing to the code around it: when the
  // application no longer answers, keep its output and print its end.
  async keepOutputIfGone(name) {
    if (!this.driver || this.endedOnPurpose) return;
    const answers = await withTimeout(this.driver.getAllWindowHandles(), 10_000, "no answer")
      .then(() => true)
      .catch(() => false);
    if (answers) return;
    await this.saveArtifacts(`${name} (no answer)`);
    const tail = this.log.split("\n").slice(-80).join("\n");
    console.error(
      `e2e: the application stopped answering during "${name}"; its last output:\n${tail}`,
    );
  }

  // Screenshot of the current window plus the driver and application output.
  async saveArtifacts(name) {
    mkdirSync(ARTIFACTS_DIR, { recursive: true });
    const base = join(ARTIFACTS_DIR, name.replace(/[^A-Za-z0-9._-]+/g, "_").slice(0, 120));
    writeFileSync(`${base}.log`, this.log);
    if (!this.driver) return;
    try {
      const png = await withTimeout(this.driver.takeScreenshot(), 10_000, "screenshot timed out");
      writeFileSync(`${base}.png`, png, "base64");
    } catch (error) {
      writeFileSync(`${base}.screenshot-error.txt`, String(error));
    }
  }
}

/**
 * Starts a local workspace stand-in that answers the application's origin:
 * {url, controlKey, pid, control(name, body), stop()} (tests/workspace-standin/control.mjs).
 */
export function startWorkspace() {
  return spawnWorkspaceStandin({ origins: [APP_ORIGIN] });
}

// The variables the automation build reads its workspace and web host addresses from.
function workspaceEnv(standin) {
  return {
    TOLVANE_WORKSPACE_URL: standin.url,
    TOLVANE_WEB_HOST_URL: `${standin.url}/host`,
  };
}

/**
 * Starts the application under a new WebKitWebDriver session and switches to the window "main".
 * `home` reuses a HOME of an earlier launch; `env` is added to the application's environment;
 * `binary` runs another copy of the application than the one the tests were given.
 * `workspace`: true starts a workspace stand-in that stops with the application; a stand-in from
 * `startWorkspace()` is used as it is (a relaunch against the same one); either shows as
 * `app.workspace` {url, control(name, body)}.
 */
export async function launchApp({
  home = makeHome(),
  env = {},
  args = [],
  binary = appBinary(),
  workspace = false,
} = {}) {
  const standin = workspace === true ? await startWorkspace() : workspace || null;
  const stopOwnStandin = async () => {
    if (workspace === true) await standin.stop();
  };
  let started;
  try {
    started = await startDriver({
      ...process.env,
      ...homeEnv(home),
      ...(standin ? workspaceEnv(standin) : {}),
      ...env,
    });
  } catch (error) {
    await stopOwnStandin();
    throw error;
  }
  const { driverProcess, url } = started;
  const capabilities = new Capabilities({
    "webkitgtk:browserOptions": { binary, args: ["--automation", ...args] },
  });
  let driver;
  try {
    driver = WebDriver.createSession(new Executor(new HttpClient(url)), capabilities);
    const session = driver.getSession();
    // Still pending after a time-out; it rejects once the driver is stopped.
    session.catch(() => {});
    await withTimeout(
      session,
      SESSION_TIMEOUT_MS,
      `No WebDriver session within ${SESSION_TIMEOUT_MS / 1000} s: does ${binary} allow ` +
        "automation (TOLVANE_AUTOMATION=ON, started with --automation)?",
    );
  } catch (error) {
    const log = driverProcess.log;
    await driverProcess.stop();
    await stopOwnStandin();
    error.message += log ? `\n--- driver and application output ---\n${log}` : "";
    throw error;
  }
  const app = new App({ driver, driverProcess, home });
  app.stopAfterQuit.push(stopOwnStandin);
  app.workspace = standin && { url: standin.url, control: standin.control };
  try {
    await driver.manage().setTimeouts({ script: WAIT_TIMEOUT_MS, pageLoad: 30_000 });
    app.mainHandle = await switchToWindowWithUrl(driver, (u) => u === MAIN_URL);
    await waitForPage(driver);
  } catch (error) {
    await app.saveArtifacts(`launch-${Date.now()}`);
    await app.quit();
    throw error;
  }
  return app;
}

/**
 * Starts the application itself (not through the driver), so that its exit status can be read
 * and a session can follow it across a restart: the driver attaches to the application's
 * inspector port. `app.ended` resolves to { code, signal, at } when the process has ended;
 * `app.attach()` makes a new session (after a restart, say) and switches to the window "main".
 */
export async function startAttachedApp({ home = makeHome(), env = {} } = {}) {
  const inspectorPort = await freePort();
  const appEnv = {
    ...process.env,
    ...homeEnv(home),
    ...env,
    WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspectorPort}`,
  };
  const child = spawn(appBinary(), ["--automation"], {
    env: appEnv,
    detached: true,
    stdio: ["ignore", "pipe", "pipe"],
  });
  const appProcess = new DriverProcess(child);
  const ended = new Promise((r) =>
    child.once("exit", (code, signal) => r({ code, signal, at: Date.now() })),
  );
  let driverProcess;
  let url;
  try {
    ({ driverProcess, url } = await startDriver(appEnv));
  } catch (error) {
    await appProcess.stop();
    throw error;
  }
  const app = new App({ driver: null, driverProcess, home });
  app.appProcess = appProcess;
  app.ended = ended;
  const capabilities = new Capabilities({
    "webkitgtk:browserOptions": { targetAddress: `127.0.0.1:${inspectorPort}` },
  });
  let sessionId = null;
  app.attach = async () => {
    app.driver = null;
    // The driver takes a while to see that a restart ended the old session's browser.
    if (sessionId) await fetch(`${url}/session/${sessionId}`, { method: "DELETE" }).catch(() => {});
    const deadline = Date.now() + SESSION_TIMEOUT_MS;
    for (;;) {
      // Refused at once while the application does not listen yet; an attempt that hangs is
      // never repeated, since it may still become a session.
      const driver = WebDriver.createSession(new Executor(new HttpClient(url)), capabilities);
      const session = await withTimeout(
        driver.getSession().then(
          (value) => value,
          () => null,
        ),
        SESSION_TIMEOUT_MS,
        `no session with the application:\n${appProcess.log}`,
      );
      if (session) {
        app.driver = driver;
        sessionId = session.getId();
        break;
      }
      if (!appProcess.running || Date.now() > deadline) {
        throw new Error(`no session with the application:\n${appProcess.log}`);
      }
      await sleep(250);
    }
    await app.driver.manage().setTimeouts({ script: WAIT_TIMEOUT_MS, pageLoad: 30_000 });
    app.mainHandle = await switchToWindowWithUrl(app.driver, (u) => u === MAIN_URL);
    await waitForPage(app.driver);
  };
  const quitDriver = app.quit.bind(app);
  app.quit = async () => {
    await quitDriver();
    await appProcess.stop();
  };
  Object.defineProperty(app, "log", { get: () => appProcess.log });
  try {
    await app.attach();
  } catch (error) {
    await app.quit();
    throw error;
  }
  return app;
}

export async function waitForPage(driver) {
  await driver.wait(
    () => driver.executeScript("return document.readyState === 'complete'").catch(() => false),
    WAIT_TIMEOUT_MS,
    "page did not finish loading",
  );
}

// One pass over the windows: switches to the first whose address passes `test`.
async function findWindow(driver, test, seen) {
  for (const handle of await driver.getAllWindowHandles()) {
    let address;
    try {
      await driver.switchTo().window(handle);
      address = await driver.getCurrentUrl();
    } catch {
      continue; // a window closing or still being set up
    }
    seen.push(address);
    if (test(address)) return handle;
  }
  return null;
}

/**
 * Switches to the first window whose address contains `match` (or satisfies it, when a
 * function) and returns its handle; waits for the window to appear.
 */
export async function switchToWindowWithUrl(driver, match, timeout = WAIT_TIMEOUT_MS) {
  const test = typeof match === "function" ? match : (u) => u.includes(match);
  let found = null;
  let seen = [];
  await driver
    .wait(async () => {
      seen = [];
      found = await findWindow(driver, test, seen);
      return found !== null;
    }, timeout)
    .catch(() => {
      throw new Error(`no window matching ${match}; windows: ${JSON.stringify(seen)}`);
    });
  return found;
}

/**
 * Calls the bridge in the current window. Answers {ok: true, value} or
 * {ok: false, error, errorType}; `errorType` is the rejection's typeof.
 */
export async function invoke(driver, command, args) {
  return driver.executeAsyncScript(
    `const [command, args, done] = arguments;
     const fail = (error) => done({
       ok: false,
       errorType: typeof error,
       error: typeof error === "string" ? error : String(error),
     });
     try {
       window.__TOLVANE__.invoke(command, args).then((value) => done({ ok: true, value }), fail);
     } catch (error) {
       fail(error);
     }`,
    command,
    args,
  );
}

/**
 * Subscribes in the current window; payloads collect in window.__e2eReceived[event].
 * Answers {ok: true, unlistenType} or {ok: false, error, errorType}.
 */
export async function listen(driver, event) {
  return driver.executeAsyncScript(
    `const [event, done] = arguments;
     const received = (window.__e2eReceived ??= {});
     received[event] ??= [];
     const fail = (error) => done({
       ok: false,
       errorType: typeof error,
       error: typeof error === "string" ? error : String(error),
     });
     try {
       window.__TOLVANE__
         .listen(event, (payload) => received[event].push(payload))
         .then((unlisten) => done({ ok: true, unlistenType: typeof unlisten }), fail);
     } catch (error) {
       fail(error);
     }`,
    event,
  );
}

export async function received(driver, event) {
  return driver.executeScript("return (window.__e2eReceived ?? {})[arguments[0]] ?? []", event);
}

export async function waitForReceived(driver, event, count) {
  let got = [];
  await driver
    .wait(async () => {
      got = await received(driver, event);
      return got.length >= count;
    }, WAIT_TIMEOUT_MS)
    .catch(() => {
      throw new Error(`expected ${count} "${event}" payloads, got ${JSON.stringify(got)}`);
    });
  return got;
}

/**
 * Switches to the window showing `address` (relative to the page), asking the application to
 * create it with the automation build's `__test_create_window` when it is not there yet.
 */
export async function openWindow(app, label, address) {
  const { driver } = app;
  const url = new URL(address, MAIN_URL).href;
  const exists = await findWindow(driver, (u) => u === url, []);
  if (exists) return exists;
  await driver.switchTo().window(app.mainHandle);
  const created = await invoke(driver, "__test_create_window", {
    label,
    url: address,
  });
  if (!created.ok) throw new Error(`__test_create_window ${label}: ${created.error}`);
  const handle = await switchToWindowWithUrl(driver, (u) => u === url);
  await waitForPage(driver);
  return handle;
}

/** GTK's own file dialogs open now, as the automation build sees them: [{title, currentFolder, currentName, save}]. */
export async function shownDialogs(driver) {
  const reply = await invoke(driver, "__test_shown_dialogs", {});
  if (!reply.ok) throw new Error(`__test_shown_dialogs: ${reply.error}`);
  return reply.value;
}

/**
 * Waits until the dialog titled `title` is the one open (and, with `startsIn`, shows that
 * folder: GTK reaches the starting folder a moment after the dialog appears); answers what it
 * shows.
 */
export async function waitForDialog(driver, title, { startsIn } = {}) {
  let seen = [];
  await driver
    .wait(async () => {
      seen = await shownDialogs(driver);
      return (
        seen.length === 1 &&
        seen[0].title === title &&
        (startsIn === undefined || seen[0].currentFolder === startsIn)
      );
    }, WAIT_TIMEOUT_MS)
    .catch(() => {
      throw new Error(`dialog ${title} is not the one open; open: ${JSON.stringify(seen)}`);
    });
  return seen[0];
}

/**
 * Closes the open dialog with its own buttons, as a user would: goes to `path` (the folder to
 * choose, or the file to save as) and accepts, or cancels when `path` is null.
 */
export async function closeDialog(driver, path) {
  const reply = await invoke(driver, "__test_close_dialog", { path });
  if (!reply.ok) throw new Error(`__test_close_dialog ${path}: ${reply.error}`);
}

export { WAIT_TIMEOUT_MS };

/** The live processes whose environment holds `entry` ("NAME=value"), as "pid command" lines. */
export function processesWithEnvironment(entry) {
  const needle = Buffer.from(`${entry}\0`);
  const found = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      if (!readFileSync(`/proc/${name}/environ`).includes(needle)) continue;
      const status = readFileSync(`/proc/${name}/stat`, "utf8");
      if (/^\d+ \(.*\) Z /.test(status)) continue;
      found.push(`${name} ${readFileSync(`/proc/${name}/cmdline`, "utf8").replaceAll("\0", " ")}`);
    } catch {} // gone meanwhile
  }
  return found;
}
