// The main window's frame as a user meets it, the other two windows' views, settings that
// outlive a launch, and the start-up's failure lines. Three launches share one HOME.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { createReadStream, mkdirSync, renameSync, rmdirSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { extname, join } from "node:path";
import { test } from "node:test";
import { WAIT_TIMEOUT_MS, invoke, makeHome } from "./harness.mjs";
import {
  AUTO_INDEX_KEY,
  bundleDir,
  HAVE_KEYBOARD,
  makeVolumes,
  plantScan,
  settled,
  switchToWindow,
  typeInto,
  waitForLocalStorageOnDisk,
  waitForSplashGone,
  waitForText,
  WINDOW_URLS,
  withApp,
} from "./ui.mjs";

const IDLE_LINE = "Connect a drive or choose a folder.";
const THEME_KEY = "tolvane-theme";
const WIDTH_KEY = "tolvane-scanner-sidebar-width-v1";

const frameFacts = (driver) =>
  driver.executeScript(`
    const text = (selector) => [...document.querySelectorAll(selector)].map((e) => e.textContent);
    const search = document.querySelector("input[type=search]");
    const handle = document.querySelector("button[aria-label='Resize sidebar']");
    return {
      sidebar: !!document.querySelector("aside[aria-label='Tolvane sources']"),
      sources: text("nav[aria-label='Library sources'] button").join("|"),
      library: text("aside section").join("|"),
      stats: document.querySelector("[aria-label='Local library stats']")?.innerText.replace(/\\s+/g, " ").trim(),
      status: text(".status-line").join("|"),
      search: search && { disabled: search.disabled, placeholder: search.placeholder },
      hint: text(".search-box kbd").join(""),
      handle: handle?.title,
      loading: !!document.querySelector("section[aria-label='Loading Tolvane']"),
    };`);

const visibility = async (app, label) => {
  await switchToWindow(app, label);
  return app.driver.executeScript("return document.visibilityState");
};

// A window that was never created counts as hidden; the current window stays current.
async function isVisible(app, label) {
  const current = await app.driver.getWindowHandle();
  let visible = false;
  for (const handle of await app.driver.getAllWindowHandles()) {
    try {
      await app.driver.switchTo().window(handle);
      if ((await app.driver.getCurrentUrl()) === WINDOW_URLS[label])
        visible = (await app.driver.executeScript("return document.visibilityState")) === "visible";
    } catch {
      // a window going away
    }
  }
  await app.driver.switchTo().window(current);
  return visible;
}

async function waitForVisible(app, label) {
  await app.driver.wait(async () => (await visibility(app, label)) === "visible", 15_000);
}

async function countWindows(app, url) {
  let count = 0;
  for (const handle of await app.driver.getAllWindowHandles()) {
    await app.driver.switchTo().window(handle);
    if ((await app.driver.getCurrentUrl()) === url) count++;
  }
  return count;
}

// Closed the user's way, through the window manager; the window may go or only hide.
async function closeSettings(app) {
  execFileSync("wmctrl", ["-c", "Settings"]);
  await switchToWindow(app, "main");
  await app.driver.wait(async () => !(await isVisible(app, "preferences")), 15_000);
}

// Writes keys from the Settings window: a write reaches the other windows, not its own.
async function writeFromSettings(app, values) {
  await switchToWindow(app, "main");
  const opened = await invoke(app.driver, "open_preferences_window", {});
  assert.equal(opened.ok, true, opened.error);
  await switchToWindow(app, "preferences");
  // Only once its view is drawn: a window that starts writes back the settings it loaded.
  await waitForText(app.driver, "Clear Local Scan History");
  await app.driver.executeScript(
    "for (const [k, v] of Object.entries(arguments[0])) localStorage.setItem(k, v)",
    values,
  );
  for (const key of Object.keys(values))
    await waitForLocalStorageOnDisk(app.home, key, values[key]);
  await switchToWindow(app, "main");
}

const pageTheme = (driver) =>
  driver.executeScript(
    "const d = document.documentElement.dataset; return [d.theme, d.themeMode, localStorage.getItem(arguments[0])]",
    THEME_KEY,
  );

const sidebarWidth = (driver) =>
  driver.executeScript(
    `
    const body = document.querySelector("main .is-resizing-sidebar, main > div");
    return [body.style.getPropertyValue("--finder-sidebar-width"),
            document.querySelector("aside").getBoundingClientRect().width,
            localStorage.getItem(arguments[0])];`,
    WIDTH_KEY,
  );

// The drag's render may trail the pointer on a loaded machine: wait for the width, then compare.
async function expectSidebarWidth(driver, expected) {
  let seen;
  await driver
    .wait(async () => {
      seen = await sidebarWidth(driver);
      return JSON.stringify(seen) === JSON.stringify(expected);
    }, 10_000)
    .catch(() => {});
  assert.deepEqual(seen, expected);
}

function serveDist() {
  const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };
  const server = createServer((request, response) => {
    const path = new URL(request.url, "http://x").pathname;
    const file = join(bundleDir(), path === "/" ? "index.html" : path);
    response.setHeader("content-type", types[extname(file)] ?? "application/octet-stream");
    createReadStream(file)
      .on("error", () => response.writeHead(404).end())
      .pipe(response);
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

function startXsettings(home, theme) {
  const conf = join(home, "xsettingsd.conf");
  writeFileSync(conf, `Net/ThemeName "${theme}"\n`);
  const child = spawn("xsettingsd", ["-c", conf], { stdio: "ignore" });
  return {
    async switchTo(next) {
      writeFileSync(conf, `Net/ThemeName "${next}"\n`);
      child.kill("SIGHUP");
    },
    stop: () => child.kill("SIGTERM"),
  };
}

test("the frame, its windows and what a launch keeps", async (t) => {
  const home = makeHome();
  const empty = makeVolumes();

  await t.test("first launch", (st) =>
    withApp(
      { home, env: { ...empty.env, UBSAN_OPTIONS: "print_stacktrace=1" } },
      st,
      async (app) => {
        const { driver } = app;

        await st.test("the main window before anything is catalogued", async () => {
          // Times since page start on the page's clock: when first looked at, when the fade
          // began, when the splash went; and how long the fade ran by its own account, to its
          // end or to where removing the splash cut it. A fade already under way when the test
          // looks gives its start from the transition itself.
          await driver.executeScript(`
          const since = (time) =>
            performance.timeOrigin + time - window.__VORLAN_STARTUP_STARTED_AT__;
          const splash = document.getElementById("startup-splash");
          const seen = (window.__e2eSplash = { looked: since(performance.now()), present: !!splash });
          if (!splash) return;
          if (splash.classList.contains("is-hiding")) {
            const fade = splash.getAnimations().find((a) => a instanceof CSSTransition);
            fade?.ready.then(() => (seen.hiding = since(fade.startTime)), () => {});
          } else {
            new MutationObserver(() => {
              if (splash.classList.contains("is-hiding")) seen.hiding ??= since(performance.now());
            }).observe(splash, { attributes: true, attributeFilter: ["class"] });
          }
          new MutationObserver(() => {
            if (!splash.isConnected) seen.removed ??= since(performance.now());
          }).observe(document.body, { childList: true });
          for (const type of ["transitionend", "transitioncancel"])
            splash.addEventListener(type, (event) => (seen.faded ??= event.elapsedTime * 1000));`);
          await waitForText(driver, "No drives indexed yet.");
          await waitForSplashGone(driver, 5000);
          // The fade's events follow the removal; a fade that never started sends none, and a
          // splash gone before the test looked has none to send.
          await driver
            .wait(
              () =>
                driver.executeScript(
                  "return !window.__e2eSplash.present || window.__e2eSplash.faded !== undefined",
                ),
              2000,
            )
            .catch(() => {});
          const splash = await driver.executeScript("return window.__e2eSplash");
          // A first start lays the welcome tour over the frame: out of the way of the pointer,
          // also for the tests after this one when a check below fails.
          await (
            await driver.findElement({ xpath: "//button[normalize-space()='Skip Tour']" })
          ).click();
          if (splash.looked < 950) assert.equal(splash.present, true, JSON.stringify(splash));
          if (splash.present) {
            assert.ok(splash.hiding >= 940, `faded before 950 ms: ${JSON.stringify(splash)}`);
            assert.ok(splash.faded >= 200, `no fade: ${JSON.stringify(splash)}`);
            assert.ok(splash.removed - splash.hiding >= 200, `no fade: ${JSON.stringify(splash)}`);
          }
          assert.deepEqual(await frameFacts(driver), {
            sidebar: true,
            sources: "All Drives0|Connected0|Disconnected0|Duplicates0",
            library: "LibraryNo drives indexed yet.",
            stats: "Drives: 0 Used: 0 B Free: 0 B",
            status: IDLE_LINE,
            search: { disabled: true, placeholder: "Search files, folders, drives, tags..." },
            hint: "Ctrl+F",
            handle: "Drag to resize sidebar",
            loading: false,
          });
        });

        await st.test("the menu-bar window shows its own view only", async () => {
          await switchToWindow(app, "menubar");
          assert.deepEqual(
            await driver.executeScript(`return [
            !!document.getElementById("startup-splash"),
            document.documentElement.dataset.windowMode,
            !!document.querySelector(".sign-in-slot"),
            !!document.querySelector(".menubar-view")]`),
            [false, "true", false, true],
          );
          await switchToWindow(app, "main");
        });

        await st.test("menu actions open Settings; other details do nothing", async () => {
          await driver.executeScript(
            "window.dispatchEvent(new CustomEvent('tolvane-desktop-menu-command', {detail: 7}))",
          );
          await settled(driver);
          assert.equal(await isVisible(app, "preferences"), false);
          await driver.executeScript(
            "window.dispatchEvent(new CustomEvent('tolvane-desktop-menu-command', {detail: 'open-settings'}))",
          );
          await waitForVisible(app, "preferences");
          assert.deepEqual(
            await driver.executeScript(`return [!!document.querySelector(".settings-view"),
            !!document.querySelector(".app-shell"), !!document.getElementById("startup-splash")]`),
            [true, false, false],
          );
          await closeSettings(app);
          const sent = await invoke(driver, "__test_emit_from_worker", {
            event: "desktop-menu-command",
            payload: "open-settings",
          });
          assert.equal(sent.ok, true, sent.error);
          await waitForVisible(app, "preferences");
          await closeSettings(app);
        });

        await st.test("Ctrl+comma opens Settings once", { skip: !HAVE_KEYBOARD }, async () => {
          typeInto("Tolvane", "ctrl+comma");
          await waitForVisible(app, "preferences");
          // The second press is handled before the Shift typed after it reaches the page, and
          // whatever it asked of the native side before the page's ping after that.
          await switchToWindow(app, "preferences");
          await driver.executeScript(
            `window.__e2eKeys = [];
             addEventListener("keydown", (event) => window.__e2eKeys.push(event.key), true);`,
          );
          typeInto("Settings", "ctrl+comma", "shift");
          await driver.wait(
            () => driver.executeScript("return window.__e2eKeys.includes('Shift')"),
            WAIT_TIMEOUT_MS,
            "the Shift after the second press never reached this Settings window",
          );
          await settled(driver);
          assert.equal(await countWindows(app, WINDOW_URLS.preferences), 1);
          await switchToWindow(app, "main");
        });

        await st.test("the sidebar drag stops at both ends", async () => {
          const handle = await driver.findElement({ css: "button[aria-label='Resize sidebar']" });
          const resizing = () =>
            driver.executeScript("return !!document.querySelector('main .is-resizing-sidebar')");
          const moveBy = (x) =>
            driver.actions({ async: true }).move({ origin: "pointer", x, y: 0 }).perform();
          // Where the press lands: on the handle, or on whatever lies over it.
          await driver.executeScript(`
          window.__e2ePress = "no press";
          addEventListener("pointerdown", (event) => {
            const at = event.target;
            window.__e2ePress = at.getAttribute?.("aria-label") ?? at.className ?? at.nodeName;
          }, { capture: true, once: true });`);
          await driver.actions({ async: true }).move({ origin: handle }).press().perform();
          // Moves before the drag has started would go nowhere.
          await driver.wait(resizing, 10_000).catch(() => {});
          assert.equal(
            await resizing(),
            true,
            "no drag: the press landed on " +
              (await driver.executeScript("return window.__e2ePress")),
          );
          await moveBy(-250);
          await expectSidebarWidth(driver, ["260px", 260, "260"]);
          assert.equal(await resizing(), true);
          await moveBy(650);
          await expectSidebarWidth(driver, ["420px", 420, "420"]);
          // The pointer's place decides, not the path: 60 px right of where it went down.
          await moveBy(-340);
          await driver.actions({ async: true }).release().perform();
          assert.equal(await resizing(), false);
          await expectSidebarWidth(driver, ["320px", 320, "320"]);
        });

        await st.test("a catalogue that cannot open still opens the library", async () => {
          const catalogue = join(home, ".local/share/com.vorlan.tolvane/tolvane-catalogue.sqlite3");
          renameSync(catalogue, `${catalogue}.kept`);
          mkdirSync(catalogue);
          try {
            const direct = await invoke(driver, "list_catalogue_scan_sessions", {});
            assert.equal(direct.ok, false);
            await driver.navigate().refresh();
            await waitForText(driver, "Could not load previous scans.");
            const facts = await frameFacts(driver);
            assert.equal(facts.sidebar, true);
            assert.equal(facts.loading, false);
            assert.equal(facts.status, "Could not load previous scans.");
            await waitForText(driver, "No drives logged yet");
          } finally {
            rmdirSync(catalogue);
            renameSync(`${catalogue}.kept`, catalogue);
          }
        });

        await st.test("without the bridge the page shows the idle line", async () => {
          const server = await serveDist();
          try {
            await driver.get(`http://127.0.0.1:${server.address().port}/index.html`);
            await waitForText(driver, "No drives indexed yet.");
            assert.equal((await frameFacts(driver)).status, IDLE_LINE);
          } finally {
            server.close();
            await driver.get(WINDOW_URLS.main);
          }
          await waitForText(driver, "No drives indexed yet.");
        });

        await writeFromSettings(app, { [THEME_KEY]: "sepia" });
      },
    ),
  );

  await t.test("second launch keeps the width; a theme outside the three reads dark", (st) =>
    withApp({ home, env: empty.env }, st, async (app) => {
      await waitForText(app.driver, "No drives indexed yet.");
      await expectSidebarWidth(app.driver, ["320px", 320, "320"]);
      assert.deepEqual(await pageTheme(app.driver), ["dark", "dark", "dark"]);
      await writeFromSettings(app, {
        [THEME_KEY]: "system",
        [WIDTH_KEY]: "1000",
        // Off, so the third launch's unscanned drive stays unscanned while the figures are read.
        [AUTO_INDEX_KEY]: "false",
      });
    }),
  );

  const drives = makeVolumes({ Photos: { "a.jpg": "jpeg" } });
  const desktop = startXsettings(home, "Adwaita");
  try {
    await t.test("third launch: system theme, clamped width, library figures", (st) =>
      withApp({ home, env: drives.env }, st, async (app) => {
        const { driver } = app;
        await waitForText(driver, "Drives:");
        await expectSidebarWidth(driver, ["420px", 420, "1000"]);

        await st.test("the system theme follows the desktop", async () => {
          assert.deepEqual(await pageTheme(driver), ["light", "system", "system"]);
          await desktop.switchTo("Adwaita-dark");
          await driver.wait(async () => (await pageTheme(driver))[0] === "dark", 15_000);
        });

        await st.test("figures add mounted totals to the saved ones", async () => {
          await plantScan(driver, drives.paths.Photos, {
            rootTotalBytes: 1000,
            rootAvailableBytes: 500,
          });
          await plantScan(driver, "/media/elsewhere/Gone", {
            rootTotalBytes: 2e12,
            rootAvailableBytes: 5e11,
          });
          await driver.navigate().refresh();
          await waitForText(driver, /Drives:\s*2/);
          const listed = await invoke(driver, "list_mounted_drives", {});
          const photos = listed.value.find((drive) => drive.name === "Photos");
          const stats = (await frameFacts(driver)).stats;
          const [, used, usedUnit, free, freeUnit] = stats.match(
            /^Drives: 2 Used: ([\d.]+) (\w+) Free: ([\d.]+) (\w+)$/,
          );
          const unit = { GB: 1e9, TB: 1e12 };
          // The shared disk moves while the test runs: compare within 1 GB.
          const near = (shown, shownUnit, bytes) =>
            Math.abs(Number(shown) * unit[shownUnit] - bytes) < 1e9 + unit[shownUnit] / 100;
          assert.ok(
            near(used, usedUnit, photos.totalBytes - photos.availableBytes + 1.5e12),
            stats,
          );
          assert.ok(near(free, freeUnit, photos.availableBytes + 5e11), stats);
        });

        await st.test(
          "Ctrl+F focuses the search box with its text selected",
          { skip: !HAVE_KEYBOARD },
          async () => {
            const box = await driver.findElement({ css: "input[type=search]" });
            await box.sendKeys("shoots");
            await driver.executeScript("document.activeElement.blur()");
            typeInto("Tolvane", "ctrl+f");
            await driver.wait(
              () =>
                driver.executeScript(`const box = document.activeElement;
                return box.type === "search" && box.selectionStart === 0 && box.selectionEnd === 6`),
              15_000,
            );
          },
        );
      }),
    );
  } finally {
    desktop.stop();
  }
});
