// scripts/run as someone without a desktop uses it: against the build these tests were given, with
// no display and no session bus, it starts its own, shows the app, and once the app is quit
// through its menu ends with it, leaving no process of its run behind.
import assert from "node:assert/strict";
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { randomUUID } from "node:crypto";
import { cpSync, existsSync } from "node:fs";
import { dirname, join } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import { makeHome, processesWithEnvironment, settleWithin, sleep, waitFor } from "./harness.mjs";
import { makeVolumes } from "./ui.mjs";

const ROOT = join(dirname(fileURLToPath(import.meta.url)), "../..");

// Processes whose environment holds the run's mark: all it started inherit it.
const processesMarked = (mark) => processesWithEnvironment(`TOLVANE_E2E_RUN_MARK=${mark}`);

test("scripts/run without a display stops what it started when the app quits", async (t) => {
  const mark = randomUUID();
  const home = makeHome();
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: join(home, ".config"),
    XDG_DATA_HOME: join(home, ".local/share"),
    XDG_CACHE_HOME: join(home, ".cache"),
    ...makeVolumes().env,
    TOLVANE_BUILD_DIR: dirname(process.env.TOLVANE_APP),
    TOLVANE_E2E_RUN_MARK: mark,
  };
  for (const name of ["DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"]) delete env[name];
  const script = spawn(join(ROOT, "scripts/run"), [], {
    env,
    detached: true,
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  script.stdout.on("data", (chunk) => (output += chunk));
  script.stderr.on("data", (chunk) => (output += chunk));
  const ended = new Promise((r) => script.once("exit", (code, signal) => r({ code, signal })));
  t.after(() => {
    try {
      process.kill(-script.pid, "SIGKILL");
    } catch {}
    for (const line of processesMarked(mark)) process.kill(Number(line.split(" ")[0]), "SIGKILL");
  });

  // The build is already made: the script only checks it.
  const display = await waitFor(
    "the script's display",
    () => /started Xvfb on (:\d+) \(screenshot: ffmpeg -f x11grab /.exec(output)?.[1],
    300_000,
  ).catch((error) => {
    throw new Error(`${error.message}; the script wrote:\n${output}`);
  });
  const x = {
    env: { ...process.env, DISPLAY: display },
    encoding: "utf8",
    stdio: "pipe",
  };
  const window = await waitFor(
    "the main window",
    () => {
      try {
        return execFileSync("wmctrl", ["-l"], x)
          .split("\n")
          .find((line) => line.endsWith(" Tolvane"))
          ?.split(/\s+/)[0];
      } catch {
        return null; // the window manager is still starting
      }
    },
    60_000,
  );
  // The window shows its page once the web process runs.
  await waitFor(
    "the web process",
    () => processesMarked(mark).some((line) => line.includes("WebKitWebProcess")),
    60_000,
  );
  // A first start's welcome tour takes the focus when it opens, closing a menu opened by keys
  // before. Without WebDriver or the automation flag nothing outside the page tells when it has
  // opened: the retries below make the quit land, and this pause makes the first one likely to.
  await sleep(2000);

  // The application menu's last item, "Quit Tolvane". On a busy machine the menu may not be
  // ready for the first keys: close whatever opened and ask again.
  let outcome = { code: "still running", signal: null };
  // The app may quit, and the script stop its display, before xdotool is done with it.
  const xdotool = async (...args) => {
    try {
      execFileSync("xdotool", args, x);
    } catch (error) {
      const over = await settleWithin(
        ended.then(() => true),
        2000,
        false,
      );
      if (!over) throw error;
    }
  };
  for (let attempt = 0; attempt < 3 && outcome.code === "still running"; attempt++) {
    if (attempt > 0) await xdotool("key", "Escape", "Escape");
    await xdotool("windowactivate", "--sync", window);
    await xdotool("key", "--delay", "200", "F10", "Up", "Return");
    outcome = await settleWithin(ended, 10_000, outcome);
  }
  const { code, signal } = outcome;
  assert.deepEqual({ code, signal }, { code: 0, signal: null }, output);

  // The web processes end a moment after the app whose connection they lost.
  let left = processesMarked(mark);
  for (let tries = 0; tries < 50 && left.length > 0; tries++) {
    await sleep(200);
    left = processesMarked(mark);
  }
  assert.deepEqual(left, []);
});

test("scripts/bench installs what the automation build needs on a fresh checkout", () => {
  // The scripts and the package lists, without any node_modules.
  const copy = join(makeHome(), "checkout");
  for (const path of [
    "scripts",
    "ui/package.json",
    "ui/package-lock.json",
    "tests/e2e/package.json",
    "tests/e2e/package-lock.json",
  ]) {
    cpSync(join(ROOT, path), join(copy, path), { recursive: true });
  }
  const env = { ...process.env };
  if (process.env.TOLVANE_NPM_CACHE) env.npm_config_cache = process.env.TOLVANE_NPM_CACHE;
  const run = spawnSync(join(copy, "scripts/bench"), ["help"], { env, encoding: "utf8" });
  assert.equal(run.status, 0, run.stdout + run.stderr);
  assert.match(run.stdout, /^usage: scripts\/bench /m);
  assert.ok(existsSync(join(copy, "ui/node_modules/.bin/tsc")), "the interface's packages");
});
