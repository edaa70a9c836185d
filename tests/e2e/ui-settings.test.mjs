// The Settings window as a user meets it: its texts, the signed-out and offline states, each
// control storing its key for the other windows, the sign-in record across windows, the
// library figures and the maintenance buttons; then a setting made just before a quit.
import assert from "node:assert/strict";
import {
  existsSync,
  mkdirSync,
  readFileSync,
  readdirSync,
  renameSync,
  rmdirSync,
  writeFileSync,
} from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { invoke, makeHome, sleep } from "./harness.mjs";
import {
  AUTO_INDEX_KEY,
  HAVE_KEYBOARD,
  SENTINEL_KEY,
  heardSentinel,
  lowContrast,
  makeVolumes,
  plantScan,
  recordStorageEvents,
  settled,
  switchToWindow,
  typeInto,
  waitForEqual,
  waitForText,
  waitForTheme,
  withApp,
  writeSentinel,
} from "./ui.mjs";

const AUTH_KEY = "tolvane-auth-session-state-v1";
const CLEANUP_KEY = "tolvane-duplicate-trash-cleanup-enabled";
const SCAN_MODE_KEY = "tolvane-scan-mode-v1";
const THEME_KEY = "tolvane-theme";
const NO_SERVICE = "No workspace service is configured.";
const APP_DATA = ".local/share/com.vorlan.tolvane";
// Set when the application's deliberate exits wait for WebKit's storage.
const HAVE_CLEAN_QUIT = true;

// Every text of the view by section, in order; a switch shows as "switch:" and its label.
const sectionTexts = (driver) =>
  driver.executeScript(`
    const view = document.querySelector("section[role=dialog][aria-label=Settings]");
    const text = (el) =>
      el.getAttribute("role") === "switch"
        ? "switch:" + el.getAttribute("aria-label")
        : el.textContent.replace(/\\s+/g, " ").trim();
    return [...view.children].map((part) =>
      [...part.querySelectorAll("h1, h2, p, dt, dd, button, a, .status-chip")].map(text));`);

// The enabled state of every button, by its text or label.
const buttonStates = (driver) =>
  driver.executeScript(`
    const states = {};
    for (const b of document.querySelectorAll(".settings-view button"))
      states[b.getAttribute("aria-label") ?? b.textContent.trim()] =
        b.disabled ? "disabled" : b.getAttribute("aria-checked") ?? b.getAttribute("aria-pressed") ?? "enabled";
    return states;`);

// The buttons that carry a title, by their text or label.
const titledButtons = (driver) =>
  driver.executeScript(`
    const titles = {};
    for (const b of document.querySelectorAll(".settings-view button[title]"))
      titles[b.getAttribute("aria-label") ?? b.textContent.trim()] = b.title;
    return titles;`);

const click = (driver, label) =>
  driver.executeScript(
    `const label = arguments[0];
     const button = [...document.querySelectorAll(".settings-view button")].find(
       (b) => (b.getAttribute("aria-label") ?? b.textContent.trim()) === label);
     button.click();`,
    label,
  );

const figure = (driver, name) =>
  driver.executeScript(
    `return [...document.querySelectorAll(".settings-view dt")]
       .find((dt) => dt.textContent === arguments[0])?.nextElementSibling.textContent`,
    name,
  );

const messageLine = (driver) =>
  driver.executeScript(
    "return document.querySelector('.settings-view p[role=status]')?.textContent ?? null",
  );

const dialogText = (driver) =>
  driver.executeScript(
    `const dialog = document.querySelector("[role=alertdialog][aria-label='Clear local scan history?']");
     return dialog && [...dialog.querySelectorAll("h2, p, button")].map((e) => e.textContent).join(" ");`,
  );

// Presses "Clear Local Scan History" and confirms its dialog.
async function clearHistory(driver) {
  await click(driver, "Clear Local Scan History");
  await waitForText(driver, "Clear local scan history?");
  await click(driver, "Clear History");
}

const readKeys = (driver, keys) =>
  driver.executeScript("return arguments[0].map((k) => localStorage.getItem(k))", keys);

const windowState = (driver) =>
  driver.executeScript("return window.__TOLVANE_TEST__.windowState()");

async function openSettings(app, { keyboard = false } = {}) {
  await switchToWindow(app, "main");
  if (keyboard) {
    typeInto("Tolvane", "ctrl+comma");
  } else {
    const opened = await invoke(app.driver, "open_preferences_window", {});
    assert.equal(opened.ok, true, opened.error);
  }
  await switchToWindow(app, "preferences");
  await waitForText(app.driver, "Privacy & Data");
}

function setOnline(driver, online) {
  return driver.executeScript(
    `Object.defineProperty(navigator, "onLine", { configurable: true, get: () => arguments[0] });
     window.dispatchEvent(new Event(arguments[0] ? "online" : "offline"));`,
    online,
  );
}

// Every IndexedDB store of the page's "vorlan-scanner", as arrays of records.
const storeContents = (driver) =>
  driver.executeAsyncScript(`
    const done = arguments[0];
    const open = indexedDB.open("vorlan-scanner");
    open.onsuccess = () => {
      const db = open.result;
      const names = [...db.objectStoreNames];
      const tx = db.transaction(names, "readonly");
      const out = {};
      for (const name of names) tx.objectStore(name).getAll().onsuccess = (e) => (out[name] = e.target.result);
      tx.oncomplete = () => { db.close(); done(out); };
    };
    open.onerror = () => done(String(open.error));`);

const putRecord = (driver, store, record) =>
  driver.executeAsyncScript(
    `const [store, record, done] = arguments;
     window.__TOLVANE_TEST__.scanStore.countLegacyLocalScans().then(() => {
       const open = indexedDB.open("vorlan-scanner");
       open.onsuccess = () => {
         const tx = open.result.transaction(store, "readwrite");
         tx.objectStore(store).put(record);
         tx.oncomplete = () => { open.result.close(); done(null); };
         tx.onerror = () => done(String(tx.error));
       };
     }, (error) => done(String(error)));`,
    store,
    record,
  );

// "Used: 1.23 TB" and "1.23 TB" alike, in bytes.
function bytesOf(text) {
  const [, amount, unit] = text.match(/([\d.]+) (B|KB|MB|GB|TB)/);
  return Number(amount) * { B: 1, KB: 1e3, MB: 1e6, GB: 1e9, TB: 1e12 }[unit];
}

test("the Settings window", async (t) => {
  // Photos is plugged in only once auto-indexing is off, so the main window leaves it unscanned.
  const drives = makeVolumes();
  const staged = makeVolumes({ Photos: { "a.jpg": "jpeg" } });
  drives.paths.Photos = join(drives.dir, "Photos");

  await t.test("one launch", (st) =>
    withApp({ env: drives.env }, st, async (app) => {
      const { driver } = app;
      await waitForText(driver, "Drives:");

      await st.test("opened with Ctrl+comma it shows its texts in order", async () => {
        await openSettings(app, { keyboard: HAVE_KEYBOARD });
        assert.deepEqual(await sectionTexts(driver), [
          ["Tolvane", "Settings"],
          ["General", "Cloud", "Indexing", "Maintenance"],
          [
            "Privacy & Data",
            "Drive scan data stays on this computer. Cloud sync uploads metadata and generated preview thumbnails when enabled, never original files.",
            "Duplicate cleanup assistant: Off",
            "Off by default. When enabled, cleanup actions will only run in this local app, only for mounted drives, and only after a confirmation dialog.",
            "switch:Toggle duplicate cleanup assistant",
            "Planned cleanup actions move selected duplicate files or folders to the system Trash, never permanent delete, and will keep an audit log of moved items.",
            "Local scans",
            "0",
            "Indexed drives",
            "0",
            "Used capacity",
            "0 B",
            "Free capacity",
            "0 B",
          ],
          [
            "Auto-sync new scans",
            "When on, newly completed local scans upload indexed metadata to your Tolvane cloud catalogue. Workspace sharing stays separate.",
            "switch:Toggle automatic cloud sync for new scans",
            "Cloud thumbnails: Off",
            "Uploads the small 640px generated preview thumbnails with Cloud Sync. Original files and larger local previews stay on this computer.",
            "switch:Toggle cloud thumbnail upload",
            "Sync or re-sync all local scans",
            "Pull workspace metadata to this computer",
            NO_SERVICE,
          ],
          [
            "General",
            "Appearance",
            "Choose how Tolvane follows your system theme.",
            "system",
            "light",
            "dark",
            "Connection",
            "Online",
          ],
          ["Cloud Sync", NO_SERVICE, "Status", "Online"],
          [
            "Indexing",
            "Auto-index newly mounted drives",
            "When on, Tolvane starts a local metadata scan after a new mounted volume is detected.",
            "switch:Toggle auto-indexing for newly mounted drives",
            "Scan mode",
            "Scans metadata first, then builds media previews in the background.",
            "Full Scan",
            "Metadata Only",
            "System volumes and hidden disk images are filtered from mounted drive detection. Use Choose Folder for anything the system does not expose as a normal mounted volume.",
          ],
          [
            "Maintenance",
            "Refresh Local Library",
            "Clear Local Scan History",
            "Clearing local history removes Tolvane scan data from this computer. It does not modify files on your drives or delete cloud data.",
          ],
          // The message line, empty until this window has something to say.
          [],
        ]);
        assert.equal(await messageLine(driver), "");
        const links = await driver.executeScript(`
          return [...document.querySelectorAll("nav[aria-label='Settings categories'] a")].map((a) => {
            a.click();
            const id = a.getAttribute("href").slice(1);
            return [a.textContent, id, !!document.getElementById(id)?.matches(".settings-view section")];
          });`);
        assert.deepEqual(links, [
          ["General", "preferences-general", true],
          ["Cloud", "preferences-cloud", true],
          ["Indexing", "preferences-indexing", true],
          ["Maintenance", "preferences-maintenance", true],
        ]);
      });

      await st.test("signed out and online, then offline and back", async () => {
        assert.deepEqual(await buttonStates(driver), {
          "Toggle duplicate cleanup assistant": "false",
          "Toggle automatic cloud sync for new scans": "disabled",
          "Toggle cloud thumbnail upload": "disabled",
          "Sync or re-sync all local scans": "disabled",
          "Pull workspace metadata to this computer": "disabled",
          system: "false",
          light: "false",
          dark: "true",
          "Toggle auto-indexing for newly mounted drives": "true",
          "Full Scan": "true",
          "Metadata Only": "false",
          "Refresh Local Library": "enabled",
          "Clear Local Scan History": "disabled",
        });
        // This build names no workspace service: each cloud control says so.
        assert.deepEqual(await titledButtons(driver), {
          "Toggle automatic cloud sync for new scans": NO_SERVICE,
          "Toggle cloud thumbnail upload": NO_SERVICE,
          "Sync or re-sync all local scans": NO_SERVICE,
          "Pull workspace metadata to this computer": NO_SERVICE,
        });
        const online = await sectionTexts(driver);
        await setOnline(driver, false);
        await waitForText(driver, "Offline. Cloud sync is disabled.");
        const offline = await sectionTexts(driver);
        assert.deepEqual(offline[4].slice(-2), ["Offline. Cloud sync is disabled.", "Offline"]);
        assert.deepEqual(offline[5], [
          "Cloud Sync",
          "You are offline. Cloud sync will be available when your connection returns.",
          NO_SERVICE,
          "Status",
          "Offline",
        ]);
        await setOnline(driver, true);
        await driver.wait(
          async () => JSON.stringify(await sectionTexts(driver)) === JSON.stringify(online),
          5000,
        );
      });

      await st.test("each control stores its key at once for the other windows", async () => {
        await switchToWindow(app, "main");
        await driver.executeScript("window.__e2eKept = true");
        await switchToWindow(app, "preferences");
        await click(driver, "Toggle duplicate cleanup assistant");
        await click(driver, "Toggle auto-indexing for newly mounted drives");
        await click(driver, "Metadata Only");
        await click(driver, "light");
        await waitForText(driver, "Duplicate cleanup assistant: Enabled");
        await waitForText(
          driver,
          "Scans metadata only. No preview job starts unless you manually generate previews later.",
        );
        const states = await buttonStates(driver);
        assert.deepEqual(
          [
            states["Toggle duplicate cleanup assistant"],
            states["Toggle auto-indexing for newly mounted drives"],
            states["Metadata Only"],
            states.light,
            states.dark,
          ],
          ["true", "false", "true", "true", "false"],
        );
        await switchToWindow(app, "menubar");
        assert.deepEqual(
          await readKeys(driver, [CLEANUP_KEY, AUTO_INDEX_KEY, SCAN_MODE_KEY, THEME_KEY]),
          ["true", "false", "metadataOnly", "light"],
        );
        await switchToWindow(app, "main");
        await driver.wait(
          () => driver.executeScript("return document.documentElement.dataset.theme === 'light'"),
          5000,
        );
        assert.equal(await driver.executeScript("return window.__e2eKept"), true);
        const { settings } = await windowState(driver);
        assert.deepEqual(
          [
            settings.duplicateTrashCleanupEnabled,
            settings.autoIndexMountedDrives,
            settings.scanMode,
          ],
          [true, false, "metadataOnly"],
        );
      });

      await st.test("a sign-in record from Settings reloads the main window once", async () => {
        await switchToWindow(app, "main");
        await driver.executeScript("window.__e2eBeforeReload = true");
        const before = Date.now();
        await switchToWindow(app, "preferences");
        await driver.executeScript(
          "localStorage.setItem(arguments[0], JSON.stringify({ isSignedIn: true, updatedAt: Date.now() }))",
          AUTH_KEY,
        );
        await switchToWindow(app, "main");
        await driver.wait(
          () => driver.executeScript("return window.__e2eBeforeReload !== true").catch(() => false),
          10_000,
        );
        await waitForText(driver, "Drives:");
        await driver.wait(async () => {
          const record = JSON.parse((await readKeys(driver, [AUTH_KEY]))[0]);
          return record.isSignedIn === false && record.updatedAt >= before;
        }, 5000);
        await driver.executeScript("window.__e2eAfterReload = true");
        await recordStorageEvents(driver);
        await switchToWindow(app, "preferences");
        await driver.executeScript(
          "localStorage.setItem(arguments[0], JSON.stringify({ isSignedIn: false, updatedAt: Date.now() }))",
          AUTH_KEY,
        );
        // Heard after the record: a reload the record asked for has begun by then.
        await writeSentinel(driver);
        await switchToWindow(app, "main");
        assert.equal(await heardSentinel(driver), true, "the main window began to reload");
        assert.equal(await driver.executeScript("return window.__e2eAfterReload"), true);
        await driver.executeScript("localStorage.removeItem(arguments[0])", SENTINEL_KEY);
      });

      await st.test("figures and maintenance", async () => {
        await switchToWindow(app, "main");
        renameSync(staged.paths.Photos, drives.paths.Photos);
        await plantScan(driver, drives.paths.Photos);
        await plantScan(driver, "/media/elsewhere/Gone", {
          rootTotalBytes: 2e12,
          rootAvailableBytes: 5e11,
        });
        await driver.navigate().refresh();
        await waitForText(driver, /Drives:\s*2/);
        // No workspace service: the tiles' cloud buttons are off and say why; nothing was asked
        // of any service.
        assert.deepEqual(
          await driver.executeScript(
            `return [...document.querySelectorAll("button.cloud-sync-button")].map((b) => [b.disabled, b.title]);`,
          ),
          [
            [true, NO_SERVICE],
            [true, NO_SERVICE],
          ],
        );
        assert.deepEqual(
          await driver.executeScript(
            `return performance.getEntriesByType("resource").map((e) => e.name).filter((n) => /^https?:/.test(n));`,
          ),
          [],
        );
        const stats = await driver.executeScript(
          "return document.querySelector(\"[aria-label='Local library stats']\").innerText",
        );
        const [, used, free] = stats.replace(/\s+/g, " ").match(/Used: (.+?) Free: (.+)$/);

        await switchToWindow(app, "preferences");
        await driver.navigate().refresh();
        await waitForText(driver, "Privacy & Data");
        await driver.wait(async () => (await figure(driver, "Local scans")) === "2", 5000);
        assert.equal(await figure(driver, "Indexed drives"), "2");
        // The shared disk moves while the test runs: compare within 1 GB and the shown rounding.
        for (const [name, shown] of [
          ["Used capacity", used],
          ["Free capacity", free],
        ]) {
          const mine = await figure(driver, name);
          assert.ok(Math.abs(bytesOf(mine) - bytesOf(shown)) <= 1e9 + bytesOf(shown) / 100, name);
        }

        const third = await plantScan(driver, "/media/elsewhere/Later");
        assert.equal(await figure(driver, "Local scans"), "2");
        await click(driver, "Refresh Local Library");
        await driver.wait(async () => (await figure(driver, "Local scans")) === "3", 5000);

        // What the clear must take: a stored summary, a cached result, a mark and a cached file.
        assert.equal(
          await putRecord(driver, "sessions", {
            id: third.scanId,
            rootPath: "/x",
            entries: 1,
          }),
          null,
        );
        assert.equal(
          await putRecord(driver, "results", {
            id: third.scanId,
            result: third.result,
          }),
          null,
        );
        await driver.executeAsyncScript(
          `const [id, done] = arguments;
           window.__TOLVANE_TEST__.scanStore.setDuplicateMark(id, "k", "ignored").then(done, (e) => done(String(e)));`,
          third.scanId,
        );
        const cache = join(app.home, APP_DATA, "thumbnails");
        mkdirSync(join(cache, "ab"), { recursive: true });
        writeFileSync(join(cache, "ab", "cached.jpg"), "jpeg");

        // The press only asks; Cancel keeps every scan too.
        await click(driver, "Clear Local Scan History");
        await waitForText(driver, "Clear local scan history?");
        assert.equal(
          await dialogText(driver),
          "Clear local scan history? Clearing local history removes Tolvane scan data from this computer. It does not modify files on your drives or delete cloud data. Cancel Clear History",
        );
        await settled(driver);
        assert.equal((await invoke(driver, "list_catalogue_scan_sessions", {})).value.length, 3);
        await click(driver, "Cancel");
        assert.equal(await dialogText(driver), null);
        assert.equal(await figure(driver, "Local scans"), "3");
        assert.equal((await invoke(driver, "list_catalogue_scan_sessions", {})).value.length, 3);

        await clearHistory(driver);
        await driver.wait(async () => (await figure(driver, "Local scans")) === "0", 10_000);
        await driver.wait(
          async () =>
            (await messageLine(driver)) ===
            "Local scan history cleared. Cloud data was not changed.",
          5000,
        );
        // The line stays in view however far the view is scrolled.
        for (const top of [0, 1e6]) {
          assert.equal(
            await driver.executeScript(
              `document.querySelector(".settings-view").scrollTop = arguments[0];
               const box = document.querySelector(".settings-view [role=status]").getBoundingClientRect();
               return box.top >= 0 && box.bottom <= window.innerHeight && box.height > 0;`,
              top,
            ),
            true,
            `scrolled to ${top}`,
          );
        }
        assert.equal((await buttonStates(driver))["Clear Local Scan History"], "disabled");
        assert.equal(
          (await windowState(driver)).message,
          "Local scan history cleared. Cloud data was not changed.",
        );
        assert.deepEqual((await invoke(driver, "list_catalogue_scan_sessions", {})).value, []);
        assert.equal(existsSync(cache), false);
        assert.deepEqual(await storeContents(driver), {
          sessions: [],
          results: [],
          duplicateCleanup: [],
        });
        // The main window, which still listed two drives, reads the empty history back.
        await switchToWindow(app, "main");
        await driver.wait(
          async () => (await windowState(driver)).savedScans.length === 0,
          10_000,
          "the main window still lists the cleared scans",
        );
      });

      await st.test("a catalogue that cannot open: refresh and clear say so", async () => {
        await switchToWindow(app, "preferences");
        await plantScan(driver, "/media/elsewhere/Kept");
        await click(driver, "Refresh Local Library");
        await driver.wait(async () => (await figure(driver, "Local scans")) === "1", 5000);
        const catalogue = join(app.home, APP_DATA, "tolvane-catalogue.sqlite3");
        renameSync(catalogue, `${catalogue}.kept`);
        mkdirSync(catalogue);
        try {
          await click(driver, "Refresh Local Library");
          await driver.wait(
            async () => (await messageLine(driver)) === "Could not load previous scans.",
            5000,
          );
          assert.equal(await figure(driver, "Local scans"), "1");
          await clearHistory(driver);
          await driver.wait(
            async () => (await messageLine(driver)) === "Could not clear local scan history.",
            10_000,
          );
        } finally {
          rmdirSync(catalogue);
          renameSync(`${catalogue}.kept`, catalogue);
        }
      });

      await st.test("both themes chosen here read at 4.5:1 in the main window", async () => {
        await switchToWindow(app, "main");
        // Saved totals give the card its capacity bar and its "% free" label.
        await plantScan(driver, "/media/elsewhere/Contrast", {
          rootTotalBytes: 1000,
          rootAvailableBytes: 400,
        });
        await driver.navigate().refresh();
        await waitForText(driver, /Drives:\s*\d/);
        await driver.wait(
          () => driver.executeScript("return !!document.querySelector('.drive-card-name')"),
          10_000,
        );
        for (const theme of ["light", "dark"]) {
          await switchToWindow(app, "preferences");
          await click(driver, theme);
          const settingsLow = await lowContrast(
            driver,
            ".settings-view h1, .settings-view h2, .settings-message",
          );
          await switchToWindow(app, "main");
          await waitForTheme(driver, theme);
          // Read once no transition started by the change is still under way.
          await driver.wait(
            () =>
              driver.executeScript(
                "return document.getAnimations().every((a) => !(a instanceof CSSTransition))",
              ),
            5000,
          );
          const low = await lowContrast(
            driver,
            "h2, h3, .sidebar-section-title, .library-source, .drive-card-name, .status-line, .status-bar-headline, .sidebar-brand .brand-mark-name, .drive-capacity-label",
          );
          assert.deepEqual([...settingsLow, ...low], [], theme);
        }
      });

      await st.test("the chosen theme reaches the menu-bar panel and GTK", async () => {
        const surface = { light: "rgb(246, 248, 248)", dark: "rgb(7, 16, 19)" };
        const painted = (selector) =>
          driver.executeScript(
            "return getComputedStyle(document.querySelector(arguments[0])).backgroundColor",
            selector,
          );
        // Mode, GTK's dark preference, the surface both pages paint. This desktop prefers
        // light: "system" after "dark" gives its preference back to GTK and the pages.
        const cases = [
          ["light", false, surface.light],
          ["dark", true, surface.dark],
          ["system", false, surface.light],
        ];
        for (const [mode, preferDark, paint] of cases) {
          await switchToWindow(app, "preferences");
          await click(driver, mode);
          await switchToWindow(app, "main");
          await waitForEqual(
            driver,
            async () => [
              (await invoke(driver, "__test_gtk_theme", {})).value,
              await painted("body"),
            ],
            [{ preferDark }, paint],
          );
          // A hidden page hears of the desktop's preference when it is next drawn: the panel
          // is checked in the modes that name their theme.
          if (mode === "system") continue;
          await switchToWindow(app, "menubar");
          await waitForEqual(driver, () => painted(".menubar-view"), paint);
        }
      });
    }),
  );

  await t.test(
    "a setting made just before a quit is there at the next launch",
    { skip: HAVE_CLEAN_QUIT ? false : "needs the clean quit" },
    async (st) => {
      const home = makeHome();
      await withApp({ home, env: drives.env }, st, async (app) => {
        const { driver } = app;
        await waitForText(driver, "Drives:");
        await openSettings(app);
        await click(driver, "Toggle duplicate cleanup assistant");
        await driver.executeAsyncScript(
          `const done = arguments[0];
           window.__TOLVANE_TEST__.scanStore.setDuplicateMark("kept-scan", "k", "ignored").then(done, (e) => done(String(e)));`,
        );
        await invoke(driver, "quit_app", {}).catch(() => {});
        await waitForHomeToEnd(app);
      });
      await withApp({ home, env: drives.env }, st, async (app) => {
        const { driver } = app;
        await waitForText(driver, "Drives:");
        assert.deepEqual(await readKeys(driver, [CLEANUP_KEY]), ["true"]);
        const marks = await driver.executeAsyncScript(
          `const done = arguments[0];
           window.__TOLVANE_TEST__.scanStore.readDuplicateMarks("kept-scan").then(done, (e) => done(String(e)));`,
        );
        assert.equal(marks.items.k.status, "ignored");
        await openSettings(app);
        await waitForText(driver, "Duplicate cleanup assistant: Enabled");
        await click(driver, "light");
        await switchToWindow(app, "main");
        if (HAVE_KEYBOARD) typeInto("Tolvane", "ctrl+q");
        else await invoke(driver, "quit_app", {}).catch(() => {});
        await waitForHomeToEnd(app);
      });
      await withApp({ home, env: drives.env }, st, async (app) => {
        await waitForText(app.driver, "Drives:");
        assert.deepEqual(await readKeys(app.driver, [THEME_KEY]), ["light"]);
      });
    },
  );
});

// The application ends by itself; the driver (which would kill it) is the only process of
// that HOME left when it has.
async function waitForHomeToEnd(app) {
  app.endedOnPurpose = true;
  const driverPid = app.driverProcess.child.pid;
  const needle = Buffer.from(`HOME=${app.home}\0`);
  const ofHome = () =>
    readdirSync("/proc")
      .filter((name) => /^\d+$/.test(name) && Number(name) !== driverPid)
      .filter((pid) => {
        try {
          return readFileSync(`/proc/${pid}/environ`).includes(needle);
        } catch {
          return false;
        }
      });
  for (let tries = 0; tries < 150 && ofHome().length > 0; tries++) await sleep(100);
  assert.deepEqual(ofHome(), [], "the application did not end by itself");
}
