// Screenshots of every page of the automation build in both themes, for a person to look at:
//   TOLVANE_E2E_SCRIPT=$PWD/tests/e2e/screenshots.mjs tests/e2e/run.sh APP_BINARY [OUTPUT_FOLDER]
// One launch over three small drives (folders with JPEGs, duplicates within and across drives, a
// long Arabic name and a long note). Each picture is <page>-<theme>.png; it waits for each page's
// text and asserts nothing else.
import { mkdirSync, mkdtempSync, renameSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { Key, until } from "selenium-webdriver";
import { DesktopServices } from "./desktopServices.mjs";
import { ARTIFACTS_DIR, invoke, launchApp } from "./harness.mjs";
import {
  AUTO_INDEX_KEY,
  jpegFixture,
  makeVolumes,
  plantScan,
  reloadLibrary,
  resizeView,
  switchToWindow,
  waitForText,
  waitForTheme,
} from "./ui.mjs";

const OUT = resolve(process.argv[2] ?? join(ARTIFACTS_DIR, "screenshots"));
const TOUR_SEEN_KEY = "tolvane-onboarding-tour-seen-v1";
const ARABIC = "أرشيف العائلة الكبير للصور والفيديو من الرحلات القديمة 2019";
const NOTE =
  "Kept in the studio safe, second shelf. Holds the raw footage and the edited stills of the " +
  "spring and summer shoots; the client copies live on Backup-B. Check the SMART status before " +
  "every rescan, and never lend this drive out without the padded case and its own cable.";

const gone = (driver, css) =>
  driver.wait(async () => (await driver.findElements({ css })).length === 0, 15_000);
const xpathText = (text) => JSON.stringify(text);
const card = (name) => `//article[@aria-label=${xpathText(name)}]`;
const located = (driver, locator) => driver.wait(until.elementLocated(locator), 15_000);
const button = (driver, text, within = "") =>
  located(driver, { xpath: `${within}//button[normalize-space(.)=${xpathText(text)}]` });
const nav = (driver, label) =>
  located(driver, {
    xpath: `//nav[@aria-label='Library sources']//button[.//span[normalize-space(.)=${xpathText(label)}]]`,
  });
// A control found a moment before its click may have been drawn again since: found again.
async function click(find) {
  for (let attempt = 1; ; attempt++) {
    try {
      const found = await find();
      return await found.click();
    } catch (error) {
      if (error.name !== "StaleElementReferenceError" || attempt === 5) throw error;
    }
  }
}

function makeDrives() {
  const scratch = mkdtempSync(join(process.env.TOLVANE_E2E_TMP, "jpegs-"));
  const [one, two, three] = [1, 2, 3].map((seed) => jpegFixture(scratch, "640x480", seed));
  return makeVolumes({
    "Studio-A": {
      "Shoots/Spring/IMG_0001.jpg": one,
      "Shoots/Spring/IMG_0002.jpg": two,
      "Shoots/Spring/copies/IMG_0001.jpg": one,
      "Shoots/Summer/IMG_0003.jpg": three,
      "Docs/readme.txt": "Studio drive.",
    },
    "Backup-B": {
      "Client/IMG_0001.jpg": one,
      "Client/IMG_0003.jpg": three,
      "notes.txt": "Backup.",
    },
    [ARABIC]: {
      "صور/IMG_0002.jpg": two,
      "صور/رحلة إلى الجبال في الصيف الماضي مع العائلة كلها.jpg": three,
    },
  });
}

// The page has finished its fades and slides (endless spinners aside) and painted twice since.
const still = (driver) =>
  driver.wait(
    () =>
      driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         const moving = document.getAnimations().some(
           (a) => a.playState === "running" && a.effect?.getComputedTiming().iterations !== Infinity);
         if (moving || document.getElementById("startup-splash")) done(false);
         else requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`,
      ),
    15_000,
  );

async function shoot(driver, name, theme) {
  await still(driver);
  const png = await driver.takeScreenshot();
  writeFileSync(join(OUT, `${name}-${theme}.png`), png, "base64");
  console.log(`${name}-${theme}.png`);
}

async function chooseTheme(app, theme) {
  const { driver } = app;
  await switchToWindow(app, "main");
  const opened = await invoke(driver, "open_preferences_window", {});
  if (!opened.ok) throw new Error(`open_preferences_window: ${opened.error}`);
  await switchToWindow(app, "preferences");
  await waitForText(driver, "Privacy & Data");
  await click(() => button(driver, theme, "//section[@aria-label='Settings']"));
  await waitForTheme(driver, theme);
}

async function showLibrary(driver) {
  await click(() => nav(driver, "All Drives"));
  await located(driver, { xpath: card("Studio Main") });
}

async function mainWindowPages(app, theme) {
  const { driver } = app;
  await switchToWindow(app, "main");
  await waitForTheme(driver, theme);
  await resizeView(driver, 1280, 800);

  // The tour comes back once it counts as unseen.
  await driver.executeScript("localStorage.removeItem(arguments[0])", TOUR_SEEN_KEY);
  await reloadLibrary(driver);
  await waitForText(driver, "Keep Every Drive Accounted For");
  await shoot(driver, "tour", theme);
  await click(() => button(driver, "Skip Tour"));
  await gone(driver, "[aria-label='Welcome tour']");

  await showLibrary(driver);
  await waitForText(driver, "Backup-B");
  await shoot(driver, "library", theme);

  await click(() => button(driver, "Edit", card("Studio Main")));
  await located(driver, { css: "[role=dialog][aria-label='Edit drive details']" });
  await shoot(driver, "edit-form", theme);
  await click(() => button(driver, "Cancel", "//*[@aria-label='Edit drive details']"));
  await gone(driver, "[role=dialog][aria-label='Edit drive details']");

  await click(() => button(driver, "Add drive"));
  await located(driver, { css: "[role=dialog][aria-label='New scan']" });
  await waitForText(driver, "Detected drives");
  await shoot(driver, "scan-setup", theme);
  await click(() =>
    located(driver, { css: "[role=dialog][aria-label='New scan'] [aria-label=Close]" }),
  );
  await gone(driver, "[role=dialog][aria-label='New scan']");

  await click(() => button(driver, "Delete scan", card("Backup-B")));
  await waitForText(driver, "Delete Backup-B from Tolvane?");
  await shoot(driver, "delete-confirmation", theme);
  await click(() => button(driver, "Cancel", "//*[@aria-label='Delete logged drive']"));
  await gone(driver, "[aria-label='Delete logged drive']");

  await click(() => button(driver, "Details", card("Studio Main")));
  await waitForText(driver, "Scan details");
  await waitForText(driver, "Shoots");
  await shoot(driver, "details-drawer", theme);

  const row = (name) =>
    located(driver, {
      xpath: `//*[@data-browser-row]//*[@class='browser-name' and normalize-space(.)=${xpathText(name)}]`,
    });
  await click(() => button(driver, "List view"));
  await click(() => row("Shoots"));
  await click(() => row("Spring"));
  await click(() => row("IMG_0001.jpg"));
  await waitForText(driver, "IMG_0001.jpg");
  await shoot(driver, "browser-list", theme);
  await click(() => button(driver, "Icon view"));
  await located(driver, { css: ".browser-icon-tile" });
  await shoot(driver, "browser-icon", theme);
  await click(() => button(driver, "List view"));
  await resizeView(driver, 900, 600);
  await waitForText(driver, "IMG_0002.jpg");
  await shoot(driver, "browser-900x600", theme);
  await resizeView(driver, 1280, 800);

  await showLibrary(driver);
  await click(() =>
    located(driver, {
      xpath: `${card("Studio Main")}//button[normalize-space(.)='Duplicates']`,
    }),
  );
  await located(driver, { css: "section[aria-label='Duplicate files'] li" });
  await shoot(driver, "drive-duplicates-tab", theme);

  await click(() => nav(driver, "Duplicates"));
  await waitForText(driver, "Review duplicates");
  await shoot(driver, "duplicates-page", theme);

  await click(() => button(driver, "Cross-drive duplicates"));
  await located(driver, {
    css: "[aria-label='Cross-drive duplicate groups'] [role=option][aria-selected=true]",
  });
  await located(driver, { css: "[aria-label='Duplicate copies'] [aria-label]" });
  await shoot(driver, "cross-drive", theme);

  await showLibrary(driver);
  const box = await located(driver, { css: "input[type=search]" });
  await driver.wait(until.elementIsEnabled(box), 15_000);
  await box.sendKeys("IMG");
  await located(driver, { css: "section[aria-label='Search results'] .search-result" });
  await shoot(driver, "search", theme);
  await box.sendKeys(Key.ESCAPE);
}

async function settingsPages(app, theme) {
  const { driver } = app;
  await switchToWindow(app, "preferences");
  await waitForText(driver, "Privacy & Data");
  // Choosing the theme scrolled its buttons into view: the window from its top, then its end.
  await scrollAll(driver, "top");
  await shoot(driver, "settings", theme);
  await scrollAll(driver, "end");
  await shoot(driver, "settings-end", theme);
  await click(() => button(driver, "Clear Local Scan History"));
  await waitForText(driver, "Clear local scan history?");
  await shoot(driver, "clear-history-confirmation", theme);
  await click(() => button(driver, "Cancel", "//*[@aria-label='Clear local scan history?']"));
  await gone(driver, "[aria-label='Clear local scan history?']");
}

const scrollAll = (driver, to) =>
  driver.executeScript(
    `for (const el of [document.scrollingElement, ...document.querySelectorAll("*")])
       if (el.scrollHeight > el.clientHeight) el.scrollTop = arguments[0] === "top" ? 0 : el.scrollHeight;`,
    to,
  );

// The panel opens the way the status-bar item opens it.
async function menubarPanel(app, services, theme) {
  const { driver } = app;
  await switchToWindow(app, "menubar");
  if ((await driver.executeScript("return document.visibilityState")) !== "visible") {
    await services.command({ cmd: "activate", x: 1000, y: 12 });
    await driver.wait(
      () => driver.executeScript("return document.visibilityState === 'visible'"),
      15_000,
    );
  }
  await waitForTheme(driver, theme);
  await located(driver, { css: ".menubar-content" });
  await shoot(driver, "menubar-panel", theme);
}

async function main() {
  mkdirSync(OUT, { recursive: true });
  const volumes = makeVolumes();
  const staged = makeDrives();
  const services = new DesktopServices();
  await services.start();
  const from = services.events.length;
  const app = await launchApp({ env: volumes.env });
  try {
    const { driver } = app;
    await services.waitForEvent((e) => e.event === "item-registered", from);
    await driver.executeScript("localStorage.setItem(arguments[0], 'false')", AUTO_INDEX_KEY);
    await waitForText(driver, "Drive library");
    // Plugged once automatic scans are off, so that only the planted scans stand for them.
    const scans = {};
    for (const [name, root] of Object.entries(staged.paths)) {
      const plugged = join(volumes.dir, name);
      renameSync(root, plugged);
      scans[name] = await plantScan(driver, plugged);
    }
    const described = await invoke(driver, "update_catalogue_scan_metadata", {
      scanId: scans["Studio-A"].scanId,
      nickname: "Studio Main",
      notes: NOTE,
      tags: ["client", "video", "archive"],
      color: null,
      clientName: "Harbour Films",
      workType: "Commercial",
      localEdit: true,
    });
    if (!described.ok) throw new Error(`update_catalogue_scan_metadata: ${described.error}`);

    for (const theme of ["light", "dark"]) {
      await chooseTheme(app, theme);
      await settingsPages(app, theme);
      await mainWindowPages(app, theme);
      await menubarPanel(app, services, theme);
    }
    console.log(`screenshots in ${OUT}`);
  } catch (error) {
    await app.saveArtifacts("screenshots-failure");
    throw error;
  } finally {
    await app.quit();
    await services.stop();
  }
}

await main();
