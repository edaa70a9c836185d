// The desktop shell against a notification server and a status-bar watcher played by
// shell_dbus_service.py on the test's session bus: notifications, the status-bar item's click
// and glyph, the Settings window, launch at login and a login-item launch.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { after, afterEach, before, describe, test } from "node:test";
import {
  MAIN_URL,
  WAIT_TIMEOUT_MS,
  homeEnv,
  invoke,
  launchApp,
  listen,
  makeHome,
  processesWithEnvironment,
  received,
  switchToWindowWithUrl,
  waitFor,
  waitForReceived,
} from "./harness.mjs";
import { DesktopServices } from "./desktopServices.mjs";
import { waitForSplashGone } from "./ui.mjs";

const MENUBAR_URL = new URL("index.html?mode=menubar", MAIN_URL).href;
const PREFERENCES_URL = new URL("index.html?mode=preferences", MAIN_URL).href;

// Closing a window the way a user does goes through the window manager (WM_DELETE_WINDOW).
const HAVE_WMCTRL = spawnSync("wmctrl", ["-m"]).status === 0;
const NO_WMCTRL = !HAVE_WMCTRL && "wmctrl is not installed (apt-get install wmctrl)";

function managedWindows() {
  return execFileSync("wmctrl", ["-l"], { encoding: "utf8" })
    .split("\n")
    .filter((line) => line.endsWith(" Tolvane"))
    .map((line) => line.split(/\s+/)[0]);
}

// Only the main window is mapped and titled "Tolvane" when this is called.
function closeMainWindowFromWindowManager() {
  const ids = managedWindows();
  assert.equal(ids.length, 1, `windows titled Tolvane: ${ids}`);
  execFileSync("wmctrl", ["-i", "-c", ids[0]]);
}

const HAVE_XDOTOOL = spawnSync("xdotool", ["version"]).status === 0;
const NO_KEYBOARD = (!HAVE_WMCTRL || !HAVE_XDOTOOL) && "wmctrl and xdotool are needed";

// Keys typed into the main window through the X server, as a user types them.
function typeIntoMainWindow(...keys) {
  const ids = managedWindows();
  assert.equal(ids.length, 1, `windows titled Tolvane: ${ids}`);
  execFileSync("xdotool", ["windowactivate", "--sync", ids[0]]);
  execFileSync("xdotool", ["key", "--delay", "100", ...keys]);
}

// A window the window manager still lists but that is not viewable is minimized; a hidden
// (withdrawn) one leaves the list.
function minimized(id) {
  const viewable = spawnSync("xdotool", ["search", "--onlyvisible", "--name", "^Tolvane$"], {
    encoding: "utf8",
  });
  const shown = viewable.stdout.split("\n").filter(Boolean).map(Number);
  return managedWindows().includes(id) && !shown.includes(Number(id));
}

const activeWindow = () =>
  Number(execFileSync("xdotool", ["getactivewindow"], { encoding: "utf8" }).trim());

const services = new DesktopServices();
let app;

before(async () => {
  await services.start();
});

after(async () => {
  await services.stop();
});

afterEach(async (t) => {
  if (app && t.passed === false) await app.saveArtifacts(`shell-${t.name}`);
});

async function visibility(driver, url) {
  await switchToWindowWithUrl(driver, (u) => u === url);
  return driver.executeScript("return document.visibilityState");
}

async function waitForVisibility(driver, url, state) {
  let last;
  await driver
    .wait(async () => {
      last = await visibility(driver, url);
      return last === state;
    }, WAIT_TIMEOUT_MS)
    .catch(() => {
      throw new Error(`${url} stayed ${last}, expected ${state}`);
    });
}

describe("a normal launch", () => {
  let registered;

  before(async () => {
    const from = services.events.length;
    app = await launchApp();
    registered = await services.waitForEvent((e) => e.event === "item-registered", from);
  });

  after(async () => {
    await app?.quit();
    app = null;
  });

  test("the item registers as the project's own status-bar item", async () => {
    assert.match(registered.service, /^org\.kde\.StatusNotifierItem-\d+-1$/);
    const icon = await services.command({ cmd: "icon" });
    assert.equal(icon.id, "tolvane-menubar");
    assert.equal(icon.tooltip, "Tolvane");
    assert.equal(icon.itemIsMenu, false);
  });

  test("a notification arrives with its title and body, escaped only for markup", async () => {
    const { driver } = app;
    await driver.switchTo().window(app.mainHandle);
    const title = "Tolvane previews ready";
    const body = '12 <previews> & "more"';
    for (const [markup, sent] of [
      [false, body],
      [true, "12 &lt;previews&gt; &amp; &quot;more&quot;"],
    ]) {
      await services.command({ cmd: "markup", on: markup });
      const from = services.events.length;
      const reply = await invoke(driver, "show_user_notification", { title, body });
      assert.deepEqual(reply, { ok: true, value: null });
      const note = await services.waitForEvent((e) => e.event === "notify", from);
      assert.equal(note.summary, title);
      assert.equal(note.body, sent);
    }
  });

  test("a refused notification answers with the server's text", async () => {
    const { driver } = app;
    await driver.switchTo().window(app.mainHandle);
    await services.command({ cmd: "refuse", on: true });
    try {
      const reply = await invoke(driver, "show_user_notification", { title: "", body: "" });
      assert.equal(reply.ok, false);
      assert.equal(reply.errorType, "string");
      assert.ok(reply.error.startsWith("Could not show notification: "), reply.error);
      assert.match(reply.error, /refused by test$/);
    } finally {
      await services.command({ cmd: "refuse", on: false });
    }
  });

  test("Activate shows the menu-bar window under the click and a second one hides it", async () => {
    const { driver } = app;
    await driver.switchTo().window(app.mainHandle);
    assert.equal((await listen(driver, "menubar-opened")).ok, true);
    assert.equal(await visibility(driver, MENUBAR_URL), "hidden");

    await services.command({ cmd: "activate", x: 1000, y: 12 });
    await waitForVisibility(driver, MENUBAR_URL, "visible");
    const rect = await driver.manage().window().getRect();
    assert.deepEqual([rect.x, rect.y, rect.width, rect.height], [790, 20, 420, 360]);
    await driver.switchTo().window(app.mainHandle);
    const opened = await waitForReceived(driver, "menubar-opened", 1);
    assert.deepEqual(opened, [null]);

    await services.command({ cmd: "activate", x: 1000, y: 12 });
    await waitForVisibility(driver, MENUBAR_URL, "hidden");
    await driver.switchTo().window(app.mainHandle);
    assert.equal((await received(driver, "menubar-opened")).length, 1);
  });

  test("the glyph's pixels follow the sync state", async () => {
    const { driver } = app;
    await driver.switchTo().window(app.mainHandle);
    const states = [
      // (2, 16) lies in the chevron only, (3, 19) in the pause bars only.
      { isSyncing: true, isPaused: false, chevron: 143, bars: 0 },
      { isSyncing: true, isPaused: true, chevron: 0, bars: 127 },
      { isSyncing: false, isPaused: true, chevron: 0, bars: 0 },
    ];
    assert.equal(await services.iconAlpha(2, 16), 0);
    for (const state of states) {
      const from = services.events.length;
      const { isSyncing, isPaused } = state;
      const reply = await invoke(driver, "set_menubar_sync_state", { isSyncing, isPaused });
      assert.deepEqual(reply, { ok: true, value: null });
      await services.waitForEvent((e) => e.event === "new-icon", from);
      assert.equal(await services.iconAlpha(2, 16), state.chevron, JSON.stringify(state));
      assert.equal(await services.iconAlpha(3, 19), state.bars, JSON.stringify(state));
    }
  });

  test("opening Settings twice makes one Settings window", async () => {
    const { driver } = app;
    await driver.switchTo().window(app.mainHandle);
    for (let i = 0; i < 2; i++) {
      assert.deepEqual(await invoke(driver, "open_preferences_window", {}), {
        ok: true,
        value: null,
      });
    }
    await switchToWindowWithUrl(driver, (u) => u === PREFERENCES_URL);
    let count = 0;
    for (const handle of await driver.getAllWindowHandles()) {
      await driver.switchTo().window(handle);
      if ((await driver.getCurrentUrl()) === PREFERENCES_URL) count++;
    }
    assert.equal(count, 1);
    assert.equal(await visibility(driver, PREFERENCES_URL), "visible");

    // It opens over the main window, not at the screen's corner.
    const settings = await driver.manage().window().getRect();
    await driver.switchTo().window(app.mainHandle);
    const main = await driver.manage().window().getRect();
    assert.ok(
      settings.x >= main.x &&
        settings.y >= main.y &&
        settings.x + settings.width <= main.x + main.width &&
        settings.y + settings.height <= main.y + main.height,
      `Settings ${JSON.stringify(settings)} outside the main window ${JSON.stringify(main)}`,
    );
  });
});

describe("a launch at scale 2", () => {
  after(async () => {
    await app?.quit();
    app = null;
  });

  test("the menu-bar window keeps its physical place", async () => {
    const from = services.events.length;
    app = await launchApp({ env: { GDK_SCALE: "2" } });
    await services.waitForEvent((e) => e.event === "item-registered", from);
    const { driver } = app;
    // The screen is 1600 x 1200 physical pixels, 800 x 600 logical ones: the first size,
    // 1536 x 1136 physical, is 768 x 568 logical, under the window's minimum of 820 x 620.
    const main = await driver.manage().window().getRect();
    assert.deepEqual([main.width, main.height], [820, 620]);

    // (700 - 210, 12 + 8) physical is (245, 10) logical; the window manager keeps a window
    // that would cross the right edge on screen, so the click stays left of it.
    await services.command({ cmd: "activate", x: 700, y: 12 });
    await waitForVisibility(driver, MENUBAR_URL, "visible");
    const rect = await driver.manage().window().getRect();
    assert.deepEqual([rect.x, rect.y, rect.width, rect.height], [245, 10, 420, 360]);
  });
});

describe("launch at login", () => {
  const home = makeHome();
  const entry = join(home, ".config", "autostart", "tolvane.desktop");

  after(async () => {
    await app?.quit();
    app = null;
  });

  test("the autostart entry is written once and holds the marker argument", async () => {
    app = await launchApp({ home });
    const text = readFileSync(entry, "utf8");
    assert.match(text, /^Name=Tolvane$/m);
    const exec = text.match(/^Exec=(.*)$/m)?.[1] ?? "";
    assert.match(exec, / --tolvane-login-item$/);
    const written = statSync(entry).mtimeMs;
    await app.quit();

    app = await launchApp({ home });
    assert.equal(statSync(entry).mtimeMs, written);
    assert.equal(readFileSync(entry, "utf8"), text);
  });

  test("a login-item launch keeps the main window hidden", async () => {
    await app?.quit();
    app = await launchApp({ home, args: ["--tolvane-login-item"] });
    assert.equal(await visibility(app.driver, MAIN_URL), "hidden");
    assert.deepEqual(await invoke(app.driver, "open_main_window", {}), { ok: true, value: null });
    await waitForVisibility(app.driver, MAIN_URL, "visible");
  });
});

describe("a watcher that appears after the start", () => {
  after(async () => {
    await app?.quit();
    app = null;
    if (!services.child || services.child.exitCode !== null) await services.start();
  });

  test("gets the item registered, and a click then opens the menu-bar window", async () => {
    await services.stop();
    app = await launchApp();
    const { driver } = app;
    // Without a status-bar host a normal launch still shows the main window.
    assert.equal(await visibility(driver, MAIN_URL), "visible");
    assert.match(app.log, /StatusNotifierWatcher on the session bus/);

    await services.start();
    await services.waitForEvent((e) => e.event === "item-registered");
    await services.command({ cmd: "activate", x: 500, y: 12 });
    await waitForVisibility(driver, MENUBAR_URL, "visible");
  });
});

describe("one instance per data folder, without a status-bar host", () => {
  const home = makeHome();

  before(async () => {
    await services.stop();
    app = await launchApp({ home });
  });

  after(async () => {
    await app?.quit();
    app = null;
    await services.start();
  });

  test(
    "Hide minimizes the window; a second launch brings it forward and ends",
    { skip: NO_KEYBOARD },
    async () => {
      // The page's first dialog, the tour of a first launch, takes the focus when it opens, which
      // would close a menu: it is skipped first.
      await waitForSplashGone(app.driver);
      const skipTour = { xpath: "//button[normalize-space(.)='Skip Tour']" };
      await app.driver.wait(
        async () => (await app.driver.findElements(skipTour)).length > 0,
        WAIT_TIMEOUT_MS,
        "no tour",
      );
      await (await app.driver.findElement(skipTour)).click();
      await app.driver.wait(
        async () => (await app.driver.findElements(skipTour)).length === 0,
        WAIT_TIMEOUT_MS,
        "the tour stayed",
      );
      const [main] = managedWindows();
      // F10 opens the application submenu; "Hide Tolvane" is the last item but "Quit Tolvane".
      typeIntoMainWindow("F10", "Up", "Up", "Return");
      await waitFor("the main window minimized", () => minimized(main));

      const second = spawnSync(process.env.TOLVANE_APP, [], {
        env: { ...process.env, ...homeEnv(home) },
        encoding: "utf8",
        timeout: 60_000,
      });
      assert.equal(second.status, 0, second.stderr);
      assert.match(second.stderr, /^Tolvane is already running; brought it forward\.$/m);
      await waitFor("main in front", () => !minimized(main) && activeWindow() === Number(main));
      const instances = processesWithEnvironment(`HOME=${home}`).filter((p) =>
        p.split(" ")[1].startsWith(process.env.TOLVANE_APP),
      );
      assert.equal(instances.length, 1, instances.join("\n"));
    },
  );
});

describe("closing the main window", () => {
  afterEach(async () => {
    await app?.quit();
    app = null;
    if (services.child.exitCode !== null || services.child.signalCode !== null) {
      await services.start();
    }
  });

  test(
    "hides it while a host holds the item, and Open App brings it back",
    { skip: NO_WMCTRL },
    async () => {
      const from = services.events.length;
      app = await launchApp();
      await services.waitForEvent((e) => e.event === "item-registered", from);
      const { driver } = app;
      closeMainWindowFromWindowManager();
      await waitForVisibility(driver, MAIN_URL, "hidden");
      assert.deepEqual(await invoke(driver, "open_main_window", {}), { ok: true, value: null });
      await waitForVisibility(driver, MAIN_URL, "visible");
    },
  );

  test("ends the application when no host holds the item", { skip: NO_WMCTRL }, async () => {
    await services.stop();
    app = await launchApp();
    const { driver } = app;
    closeMainWindowFromWindowManager();
    await driver.wait(
      () =>
        driver.getAllWindowHandles().then(
          () => false,
          () => true,
        ),
      WAIT_TIMEOUT_MS,
      "the application kept running",
    );
    assert.deepEqual(managedWindows(), []);
  });
});

describe("the menu bar", () => {
  before(async () => {
    app = await launchApp();
  });

  after(async () => {
    await app?.quit();
    app = null;
  });

  test(
    "Check for Updates reaches every web view once each and shows no hidden window",
    { skip: NO_KEYBOARD },
    async () => {
      const { driver } = app;
      const urls = [MAIN_URL, MENUBAR_URL];
      for (const url of urls) {
        await switchToWindowWithUrl(driver, (u) => u === url);
        assert.equal((await listen(driver, "desktop-menu-command")).ok, true);
        await driver.executeScript(`window.__e2eDom = [];
        window.addEventListener("tolvane-desktop-menu-command", (e) => window.__e2eDom.push(e.detail));`);
      }
      // F10 opens the application submenu; the second item is "Check for Updates".
      typeIntoMainWindow("F10", "Down", "Down", "Return");
      for (const url of urls) {
        await switchToWindowWithUrl(driver, (u) => u === url);
        const events = await waitForReceived(driver, "desktop-menu-command", 1);
        assert.deepEqual(events, ["check-updates"], url);
        assert.deepEqual(await driver.executeScript("return window.__e2eDom"), ["check-updates"]);
      }
      assert.equal(await visibility(driver, MENUBAR_URL), "hidden");
    },
  );

  test(
    "the menu-bar window hides when another window takes the focus",
    { skip: NO_KEYBOARD },
    async () => {
      const { driver } = app;
      const [main] = managedWindows();
      await services.command({ cmd: "activate", x: 900, y: 12 });
      await waitForVisibility(driver, MENUBAR_URL, "visible");
      execFileSync("xdotool", ["windowactivate", "--sync", main]);
      await waitForVisibility(driver, MENUBAR_URL, "hidden");
    },
  );

  test("Ctrl+, opens the Settings window", { skip: NO_KEYBOARD }, async () => {
    typeIntoMainWindow("ctrl+comma");
    await switchToWindowWithUrl(app.driver, (u) => u === PREFERENCES_URL);
    await waitForVisibility(app.driver, PREFERENCES_URL, "visible");
  });
});
