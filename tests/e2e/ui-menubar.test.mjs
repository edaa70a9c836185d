// The menu-bar panel as a user meets it under the status-bar item: the shell's D-Bus test
// service plays the status-bar host, and its "activate" is the click that opens the panel.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { Key } from "selenium-webdriver";
import { invoke, makeHome } from "./harness.mjs";
import { DesktopServices } from "./desktopServices.mjs";
import {
  AUTO_INDEX_KEY,
  makeVolumes,
  plantScan,
  switchToWindow,
  waitForLocalStorageOnDisk,
  waitForSplashGone,
  waitForText,
  withApp,
} from "./ui.mjs";

const HAVE_WMCTRL = spawnSync("wmctrl", ["-m"]).status === 0;

// Closed the user's way, through the window manager: with a host holding the item it hides.
function closeMainWindow() {
  const ids = execFileSync("wmctrl", ["-l"], { encoding: "utf8" })
    .split("\n")
    .filter((line) => line.endsWith(" Tolvane"))
    .map((line) => line.split(/\s+/)[0]);
  assert.equal(ids.length, 1, `windows titled Tolvane: ${ids}`);
  execFileSync("wmctrl", ["-i", "-c", ids[0]]);
}

const services = new DesktopServices();
before(() => services.start());
after(() => services.stop());

// Launches and waits until the item is registered, so that "activate" reaches this launch.
async function withHostedApp(options, t, body) {
  const from = services.events.length;
  return withApp(options, t, async (app) => {
    await services.waitForEvent((e) => e.event === "item-registered", from);
    return body(app);
  });
}

async function visibility(app, label) {
  await switchToWindow(app, label);
  return app.driver.executeScript("return document.visibilityState");
}

async function waitForVisibility(app, label, state) {
  let last;
  await app.driver
    .wait(async () => (last = await visibility(app, label)) === state, 15_000)
    .catch(() => {
      throw new Error(`${label} stayed ${last}, expected ${state}`);
    });
}

// Opens the panel the way the status-bar item does and leaves the driver in it.
async function openPanel(app) {
  if ((await visibility(app, "menubar")) !== "visible") {
    await services.command({ cmd: "activate", x: 1000, y: 12 });
    await waitForVisibility(app, "menubar", "visible");
  }
}

const panelFacts = (driver) =>
  driver.executeScript(`
    const text = (el) => el?.textContent ?? null;
    const figures = [...document.querySelectorAll("[aria-label='Tolvane summary'] > *")].map(
      (el) => [text(el.querySelector(".menubar-figure-label")), text(el.querySelector(".menubar-figure-value"))]);
    const rows = [...document.querySelectorAll(".menubar-content button")].map((el) =>
      [text(el.querySelector(".menubar-row-title")), text(el.querySelector(".menubar-row-detail"))]);
    const field = document.querySelector("input[type=search]");
    return {
      figures: Object.fromEntries(figures),
      rows,
      empty: text(document.querySelector(".menubar-empty")),
      focused: document.activeElement === field,
      field: field.value,
    };`);

async function waitForPanel(driver, check, what) {
  let facts;
  await driver
    .wait(async () => check((facts = await panelFacts(driver))), 15_000)
    .catch(() => {
      throw new Error(`panel never showed ${what}: ${JSON.stringify(facts)}`);
    });
  return facts;
}

// Replaces the field's text with keys, as typed.
async function typeQuery(driver, text) {
  await driver
    .actions({ async: true })
    .keyDown(Key.CONTROL)
    .sendKeys("a")
    .keyUp(Key.CONTROL)
    .sendKeys(Key.BACK_SPACE, ...text)
    .perform();
}

const TOUR_KEY = "tolvane-onboarding-tour-seen-v1";

// The tour as the main window's page holds it, drawn or not; null when there is none.
const tourFacts = (driver) =>
  driver.executeScript(`
    const dialog = document.querySelector("section[role=dialog][aria-label='Welcome tour']");
    if (!dialog) return null;
    const text = (selector) => dialog.querySelector(selector)?.textContent ?? null;
    const progress = dialog.querySelector("[aria-label^='Step ']");
    const markers = [...(progress?.children ?? [])];
    return {
      modal: dialog.getAttribute("aria-modal"),
      logo: dialog.querySelector("[role=img]")?.getAttribute("aria-label"),
      setup: dialog.innerText.includes("First run setup"),
      progress: progress?.getAttribute("aria-label"),
      markers: markers.length,
      current: markers.findIndex((m) => m.getAttribute("aria-current") === "step"),
      eyebrow: text(".onboarding-tour-eyebrow"),
      title: text("h2"),
      badges: [...dialog.querySelectorAll(".onboarding-tour-badge")].map((b) => b.className + " " + b.textContent),
      checklist: [...dialog.querySelectorAll(".onboarding-tour-checklist :is(h3, li)")].map((e) => e.textContent),
      buttons: [...dialog.querySelectorAll("footer button")].map((b) => b.textContent),
    };`);

const storedTourKey = (driver) =>
  driver.executeScript("return localStorage.getItem(arguments[0])", TOUR_KEY);

// The main page past its start-up screen, where the frame draws the tour if there is one.
async function waitForFrame(app) {
  await switchToWindow(app, "main");
  await app.driver.wait(
    () => app.driver.executeScript("return !!document.querySelector('.app-shell')"),
    15_000,
    "the frame never replaced the start-up screen",
  );
}

async function assertNoTour(app, label) {
  await switchToWindow(app, label);
  assert.equal(await tourFacts(app.driver), null, `${label} shows the tour`);
}

const clickButton = async (driver, name) =>
  (await driver.findElement({ xpath: `//button[normalize-space()='${name}']` })).click();

// A drive of `count` files, `zebras` of them named zebra-<tag><n>.jpg.
function driveFiles(tag, count, zebras) {
  const files = {};
  for (let i = 1; i <= zebras; i++) files[`zebra-${tag}${i}.jpg`] = "jpeg";
  for (let i = zebras; i < count; i++) files[`file-${String(i).padStart(4, "0")}.txt`] = "x";
  return files;
}

test("the menu-bar panel", async (t) => {
  // Each scan holds its root besides the files: 700 + 350 entries.
  const volumes = makeVolumes({
    Alpha: driveFiles("a", 699, 6),
    Bravo: driveFiles("b", 349, 4),
    Charlie: {},
    Delta: {},
    Echo: {},
  });
  const home = makeHome();

  // A first start: the main window marks the tour seen as it draws it, and Quit follows at once.
  await t.test("Quit right after the tour appears", (st) =>
    withApp({ home, env: volumes.env }, st, async (app) => {
      const { driver } = app;
      await waitForFrame(app);
      assert.notEqual(await tourFacts(driver), null);
      // Off for the next launch, whose own scan of an unscanned drive could take over a scan
      // the test plants there.
      await driver.executeScript("localStorage.setItem(arguments[0], 'false')", AUTO_INDEX_KEY);
      await switchToWindow(app, "menubar");
      app.endedOnPurpose = true;
      // The application may end before the script's answer comes back.
      await driver
        .executeScript(
          "[...document.querySelectorAll('button')].find((b) => b.textContent === 'Quit').click()",
        )
        .catch(() => {});
      await driver.wait(
        () =>
          driver.getAllWindowHandles().then(
            (handles) => handles.length === 0,
            () => true,
          ),
        15_000,
        "the application kept running",
      );
    }),
  );

  await t.test("a normal launch", (st) =>
    withHostedApp({ home, env: volumes.env }, st, async (app) => {
      const { driver } = app;
      await waitForFrame(app);
      assert.equal(await tourFacts(driver), null, "the tour came back after Quit");
      const alpha = await plantScan(driver, volumes.paths.Alpha);
      const bravo = await plantScan(driver, volumes.paths.Bravo);
      const renamed = await invoke(driver, "update_catalogue_scan_metadata", {
        scanId: alpha.scanId,
        nickname: "Shoots 2024",
        notes: null,
        tags: [],
        color: null,
        clientName: null,
        workType: null,
        localEdit: true,
      });
      assert.equal(renamed.ok, true, renamed.error);
      const listed = await invoke(driver, "list_mounted_drives", {});
      assert.equal(listed.value.length, 5);

      await st.test("opening shows the figures and takes the typed keys", async () => {
        await openPanel(app);
        await waitForPanel(
          driver,
          (f) => f.figures.Logged === "2",
          "the scans planted after start-up",
        );
        assert.deepEqual((await panelFacts(driver)).figures, {
          Connected: "5",
          Logged: "2",
          Indexed: "1.1K",
        });
        await driver.actions({ async: true }).sendKeys("zebra").perform();
        const facts = await waitForPanel(driver, (f) => f.rows.length > 0, "results for zebra");
        assert.equal(facts.field, "zebra");
        assert.equal(facts.focused, true);
      });

      await st.test("six results, each over its scan's nickname or root", async () => {
        const { rows } = await panelFacts(driver);
        assert.equal(rows.length, 6, JSON.stringify(rows));
        for (const [title, detail] of rows) {
          if (title.startsWith("zebra-a")) assert.equal(detail, "Shoots 2024");
          else if (title.startsWith("zebra-b")) assert.equal(detail, bravo.session.rootPath);
          else assert.fail(`not a zebra: ${title}`);
        }
      });

      await st.test("one letter between blanks shows the first three drives", async () => {
        await typeQuery(driver, " z ");
        const facts = await waitForPanel(driver, (f) => f.rows.length === 3, "three drives");
        assert.deepEqual(
          facts.rows,
          listed.value.slice(0, 3).map((drive) => [drive.name, drive.mountPath]),
        );
        await typeQuery(driver, "qqzz");
        await waitForPanel(driver, (f) => f.empty === "No matching files yet", "no matches");
        assert.deepEqual((await panelFacts(driver)).rows, []);
      });

      await st.test("a drive that appears while the panel is open is counted", async () => {
        mkdirSync(join(volumes.dir, "Foxtrot"));
        await waitForPanel(driver, (f) => f.figures.Connected === "6", "six drives");
        assert.equal(await visibility(app, "menubar"), "visible");
      });

      await st.test("Escape hides the panel", async () => {
        await driver.actions({ async: true }).sendKeys(Key.ESCAPE).perform();
        await waitForVisibility(app, "menubar", "hidden");
      });
    }),
  );

  const loginHome = makeHome();
  await t.test("a login-item first start opens the main window from the panel", (st) =>
    withHostedApp(
      { home: loginHome, env: volumes.env, args: ["--tolvane-login-item"] },
      st,
      async (app) => {
        const { driver } = app;
        await driver.wait(async () => (await storedTourKey(driver)) === "true", 15_000);
        assert.equal(await visibility(app, "main"), "hidden", "the tour was marked when drawn");
        await waitForLocalStorageOnDisk(loginHome, TOUR_KEY, "true");
        await openPanel(app);
        await clickButton(driver, "Open App");
        await waitForVisibility(app, "main", "visible");
        await waitForVisibility(app, "menubar", "hidden");

        if (!HAVE_WMCTRL) return st.skip("wmctrl is needed to close the main window");
        closeMainWindow();
        await waitForVisibility(app, "main", "hidden");
        await openPanel(app);
        await waitForText(driver, "Charlie");
        await (await driver.findElement({ xpath: "//button[.//*[text()='Charlie']]" })).click();
        await waitForVisibility(app, "main", "visible");
        await waitForVisibility(app, "menubar", "hidden");
      },
    ),
  );

  await t.test("the next launch, with no drives and no scans", (st) =>
    withApp({ home: loginHome, env: makeVolumes().env }, st, async (app) => {
      await waitForFrame(app);
      await assertNoTour(app, "main");
      await switchToWindow(app, "menubar");
      await waitForPanel(app.driver, (f) => f.empty === "No drives connected", "no drives");
    }),
  );
});

test("the onboarding tour", async (t) => {
  const home = makeHome();
  const volumes = makeVolumes();

  await t.test("a first start", (st) =>
    withApp({ home, env: volumes.env }, st, async (app) => {
      const { driver } = app;
      await waitForFrame(app);
      const press = (name) => clickButton(driver, name);

      await st.test("the first slide", async () => {
        const facts = await tourFacts(driver);
        assert.deepEqual(
          { ...facts, badges: facts.badges.length },
          {
            modal: "true",
            logo: "Tolvane",
            setup: true,
            progress: "Step 1 of 6",
            markers: 6,
            current: 0,
            eyebrow: "Welcome to Tolvane",
            title: "Keep Every Drive Accounted For",
            badges: 4,
            checklist: [],
            buttons: ["Skip Tour", "Start Tour"],
          },
        );
        assert.deepEqual(facts.badges, [
          "onboarding-tour-badge is-green L",
          "onboarding-tour-badge is-blue D",
          "onboarding-tour-badge is-purple S",
          "onboarding-tour-badge is-amber P",
        ]);
        assert.equal(await storedTourKey(driver), "true");
      });

      await st.test("Settings and the menu-bar panel never show it", async () => {
        await assertNoTour(app, "menubar");
        assert.equal((await invoke(driver, "open_preferences_window", {})).ok, true);
        await switchToWindow(app, "preferences");
        // Unseen as far as storage knows: the Settings window still shows no tour.
        await driver.executeScript("localStorage.removeItem(arguments[0])", TOUR_KEY);
        await driver.navigate().refresh();
        await driver.wait(
          () => driver.executeScript("return !!document.querySelector('.settings-view')"),
          15_000,
        );
        await assertNoTour(app, "preferences");
        await switchToWindow(app, "main");
      });

      await st.test("forward, back, to the last slide and closed", async () => {
        await press("Start Tour");
        await press("Continue");
        const third = await tourFacts(driver);
        assert.deepEqual([third.progress, third.current], ["Step 3 of 6", 2]);
        assert.deepEqual(third.buttons, ["Skip Tour", "Back", "Continue"]);
        await press("Back");
        assert.equal((await tourFacts(driver)).eyebrow, "Connected and logged");
        for (let i = 0; i < 4; i++) await press("Continue");
        const last = await tourFacts(driver);
        assert.deepEqual(
          [last.progress, last.title, last.buttons],
          [
            "Step 6 of 6",
            "Ready for Your First Drive",
            ["Skip Tour", "Back", "Start Using Tolvane"],
          ],
        );
        assert.deepEqual(last.checklist, [
          "Suggested first pass",
          "Connect one frequently used drive.",
          "Select the drive or folder to catalogue.",
          "Run a scan if you want file search and duplicate checks.",
        ]);
        // The Settings window above removed the key: finishing stores it again.
        await press("Start Using Tolvane");
        assert.equal(await tourFacts(driver), null);
        assert.equal(await storedTourKey(driver), "true");
      });

      await st.test("Skip Tour on the second slide closes it", async () => {
        // A fresh page that storage calls unseen shows it again.
        await driver.executeScript("localStorage.removeItem(arguments[0])", TOUR_KEY);
        await driver.navigate().refresh();
        await waitForFrame(app);
        // The splash lies over the window until it has faded.
        await waitForSplashGone(driver);
        await press("Start Tour");
        assert.equal((await tourFacts(driver)).progress, "Step 2 of 6");
        await press("Skip Tour");
        assert.equal(await tourFacts(driver), null);
        assert.equal(await storedTourKey(driver), "true");
        await waitForLocalStorageOnDisk(home, TOUR_KEY, "true");
      });
    }),
  );

  await t.test("the next launch shows none", (st) =>
    withApp({ home, env: volumes.env }, st, async (app) => {
      await waitForFrame(app);
      await assertNoTour(app, "main");
    }),
  );
});
