// The duplicate review of one drive as a user meets it: a saved scan opened from its card's
// duplicates button, copies chosen for the Trash and moved to the real freedesktop Trash, a
// copy queued while the drive is away, a copy shown in the file manager, and the drive's
// contents exported as CSV. One launch.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from "node:fs";
import { spawnSync } from "node:child_process";
import { join } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import { until } from "selenium-webdriver";
import { DesktopServices } from "./desktopServices.mjs";
import { closeDialog, invoke, makeHome, shownDialogs, waitForDialog } from "./harness.mjs";
import {
  AUTO_INDEX_KEY,
  canWriteMedia,
  makeMediaVolumes,
  plantScan,
  recordedMessages,
  recordMessages,
  reloadLibrary,
  settled,
  switchToWindow,
  waitForMessage,
  waitForText,
  withApp,
  writeDrive,
} from "./ui.mjs";

const CLEANUP_KEY = "tolvane-duplicate-trash-cleanup-enabled";
const STATUS = ".status-line";
const CLIP = "x".repeat(1500);

// Every file below `root`, relative, sorted.
function filesBelow(root, relative = "") {
  const found = [];
  for (const name of readdirSync(join(root, relative)).sort()) {
    const path = relative ? `${relative}/${name}` : name;
    if (statSync(join(root, path)).isDirectory()) found.push(...filesBelow(root, path));
    else found.push(path);
  }
  return found;
}

// The .trashinfo Paths of the home Trash and of the drive's top-level Trash.
function trashedPaths(home) {
  const infoDirs = [join(home, ".local/share/Trash/info"), `/.Trash-${process.getuid()}/info`];
  const paths = [];
  for (const dir of infoDirs) {
    if (!existsSync(dir)) continue;
    for (const name of readdirSync(dir)) {
      const text = readFileSync(join(dir, name), "utf8");
      const path = /^Path=(.*)$/m.exec(text)?.[1];
      if (path) paths.push(decodeURIComponent(path));
    }
  }
  return paths;
}

function auditLines(home) {
  const share = join(home, ".local/share");
  for (const name of readdirSync(share)) {
    const log = join(share, name, "duplicate-cleanup-audit.jsonl");
    if (existsSync(log)) {
      return readFileSync(log, "utf8").trim().split("\n").filter(Boolean).map(JSON.parse);
    }
  }
  return [];
}

// The CSV text as a spreadsheet should see it, built from the catalogue's own rows.
function expectedCsv(entries, root) {
  const field = (value) => (/[",\n\r]/.test(value) ? `"${value.replace(/"/g, '""')}"` : value);
  const text = (value) => (/^[=+\-@\t\r]/.test(value) ? `'${value}` : value);
  const rows = [
    [
      "Type",
      "Name",
      "Relative Path",
      "Full Path",
      "Size (Bytes)",
      "Modified At",
      "Parent Path",
      "Level",
    ],
  ];
  if (!entries.some((entry) => entry.relativePath === ".")) {
    rows.push(["Folder", "Shoot:2024", ".", root, "0", "", ".", "0"]);
  }
  for (const entry of entries) {
    const slash = entry.relativePath.lastIndexOf("/");
    rows.push([
      entry.isDirectory ? "Folder" : "File",
      text(entry.fileName),
      text(entry.relativePath),
      text(`${root}/${entry.relativePath}`),
      String(entry.isDirectory ? 0 : entry.sizeBytes),
      entry.modifiedAt ?? "",
      text(slash < 0 ? "." : entry.relativePath.slice(0, slash)),
      String(entry.relativePath.split("/").length),
    ]);
  }
  return "\uFEFF" + rows.map((row) => row.map(field).join(",")).join("\n");
}

const buttonXpath = (text) => `//button[normalize-space(.)=${JSON.stringify(text)}]`;
const cardButtonXpath = (card, text) =>
  `//article[@aria-label=${JSON.stringify(card)}]${buttonXpath(text)}`;
const located = (driver, xpath) => driver.wait(until.elementLocated({ xpath }), 10_000);
const byLabel = (driver, label) =>
  driver.findElement({ xpath: `//*[@aria-label=${JSON.stringify(label)}]` });
const buttonNamed = (driver, text) => driver.findElement({ xpath: buttonXpath(text) });
// The review re-renders as marks and messages land: a button found a moment before its click
// may have been replaced, so it is found again.
async function clickButton(driver, text) {
  for (let tries = 1; ; tries += 1) {
    try {
      return await (await buttonNamed(driver, text)).click();
    } catch (error) {
      if (error.name !== "StaleElementReferenceError" || tries === 5) throw error;
    }
  }
}
const selectGroup = async (driver, name) =>
  (
    await driver.findElement({
      xpath: `//section[@aria-label='Duplicate files']//button[strong[normalize-space(.)=${JSON.stringify(name)}]]`,
    })
  ).click();
// The rescan's panel, told from the Trash dialog of the same label by its heading.
const RESCAN_DIALOG =
  "//section[@role='dialog'][@aria-label='Duplicate cleanup'][h2='Rescanning this drive']";
const pageText = (driver) => driver.executeScript("return document.body.innerText");

// Reloads the page and records the status line from then on.
async function reloadAndRecord(driver) {
  await reloadLibrary(driver);
  await recordMessages(driver, STATUS);
}

async function waitForGone(driver, xpath) {
  await driver.wait(async () => (await driver.findElements({ xpath })).length === 0, 10_000);
}

async function storedMarks(driver, scanId) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.__TOLVANE_TEST__.scanStore.readDuplicateMarks(arguments[0])
       .then((record) => done(Object.fromEntries(
         Object.entries(record.items).map(([path, mark]) => [path, mark.status]))))
       .catch((error) => done(String(error)));`,
    scanId,
  );
}

async function setCleanup(app, on) {
  await switchToWindow(app, "menubar");
  await app.driver.executeScript(
    "localStorage.setItem(arguments[0], arguments[1])",
    CLEANUP_KEY,
    String(on),
  );
  await switchToWindow(app, "main");
  await app.driver.wait(
    () =>
      app.driver.executeScript(
        "return window.__TOLVANE_TEST__.windowState().settings.duplicateTrashCleanupEnabled === arguments[0]",
        on,
      ),
    10_000,
  );
}

test(
  "duplicate review",
  { skip: !canWriteMedia() && "needs root to write under /media" },
  async (t) => {
    const media = makeMediaVolumes();
    // The file manager that Reveal asks, on the test's own bus.
    const services = new DesktopServices();
    await services.start();
    t.after(async () => {
      media.remove();
      await services.stop();
    });
    const volumes = media.dir;
    const drive = join(volumes, "Shoot:2024");
    writeDrive(drive, {
      "dup/a/clip.bin": CLIP,
      "dup/b/clip.bin": CLIP,
      "gone/a/old.bin": "o".repeat(700),
      "gone/b/old.bin": "o".repeat(700),
      "away/a/far.bin": "f".repeat(300),
      "away/b/far.bin": "f".repeat(300),
      "names/a,b.txt": "1",
      'names/q"uote.txt': "2",
      "names/line\nfeed.txt": "3",
      "names/=1+1.txt": "4",
      "names/+x.txt": "5",
      "names/-x.txt": "6",
      "names/@x.txt": "7",
    });
    const home = makeHome();

    await withApp({ home, env: { TOLVANE_VOLUMES_DIR: volumes } }, t, async (app) => {
      const { driver } = app;
      await driver.executeScript("localStorage.setItem(arguments[0], 'false')", AUTO_INDEX_KEY);
      await waitForText(driver, "Drive library");
      const { scanId } = await plantScan(driver, drive);
      await reloadAndRecord(driver);
      const before = filesBelow(drive);

      await t.test(
        "the card's duplicates open both lists; one copy goes to the Trash",
        async () => {
          await (await byLabel(driver, "3 duplicate groups")).click();
          await waitForText(driver, "Duplicate folders");
          const text = await pageText(driver);
          assert.match(text, /clip\.bin\s+2 files · 1\.50 KB each · 1\.50 KB likely wasted/);
          assert.match(text, /2 folders · 1 files inside · 1\.50 KB likely wasted/);
          const trash = await byLabel(driver, "Enable Duplicate cleanup assistant in Settings");
          assert.equal(await trash.isEnabled(), false);
          assert.equal(
            await (await byLabel(driver, "Select dup/a/clip.bin for Trash")).isEnabled(),
            false,
          );

          await setCleanup(app, true);
          await (await byLabel(driver, "Select dup/b/clip.bin for Trash")).click();
          await byLabel(driver, "Move 1 selected duplicate item to Trash");
          // The choice outlives the tab: back to all drives, the browse tab, then the review.
          await clickButton(driver, "Back");
          await (await located(driver, cardButtonXpath("Shoot:2024", "Details"))).click();
          await (await located(driver, buttonXpath("Show duplicates"))).click();
          await waitForText(driver, "Duplicate folders");
          const move = await byLabel(driver, "Move 1 selected duplicate item to Trash");
          await driver.wait(() => move.isEnabled(), 5000);
          await move.click();
          await waitForText(driver, "Move this item to Trash?");
          const dialog = await byLabel(driver, "Duplicate cleanup");
          assert.match(await dialog.getText(), /1 file · Freeing up 1\.50 KB/);
          assert.match(await dialog.getText(), /dup\/b\/clip\.bin/);
          await clickButton(driver, "Move to Trash");
          await waitForMessage(driver, "Moved 1 duplicate item(s) to Trash. Audit log updated.");
          await waitForGone(driver, "//*[@aria-label='Duplicate cleanup']");

          assert.deepEqual(
            filesBelow(drive),
            before.filter((path) => path !== "dup/b/clip.bin"),
          );
          assert.ok(trashedPaths(home).some((path) => path.endsWith("/Shoot:2024/dup/b/clip.bin")));
          const listed = spawnSync("trash-list", [], {
            env: { ...process.env, HOME: home, XDG_DATA_HOME: join(home, ".local/share") },
            encoding: "utf8",
          });
          assert.match(listed.stdout, /dup\/b\/clip\.bin/);
          const [line] = auditLines(home);
          assert.equal(line.relativePath, "dup/b/clip.bin");
          assert.equal(line.rootPath, drive);
          // The moved copy leaves the selection, and its group, down to one path, is gone.
          await byLabel(driver, "Select duplicate items to move to Trash");
          assert.doesNotMatch(await pageText(driver), /clip\.bin/);
          assert.deepEqual(await storedMarks(driver, scanId), {
            "dup/b/clip.bin": "confirmed_removed",
          });
        },
      );

      await t.test(
        "a result's text held by the window gives the same folder groups through the worker",
        async () => {
          const { text, array, error } = await driver.executeAsyncScript(
            `const [scanId, done] = arguments;
             const hook = window.__TOLVANE_TEST__;
             (async () => {
               const text = await hook.fullScanResult.fullScanResultText(scanId);
               // A list of entries is analysed on the page's thread, a text in the worker.
               const array = await hook.folderGroups.folderDuplicateGroups(JSON.parse(text).entries);
               return { text: await hook.folderGroups.folderDuplicateGroups(text), array };
             })().then(done, (error) => done({ error: String(error) }));`,
            scanId,
          );
          assert.equal(error, undefined);
          assert.deepEqual(
            text.map((group) => group.paths),
            [
              ["dup/a", "dup/b"],
              ["gone/a", "gone/b"],
              ["away/a", "away/b"],
            ],
          );
          assert.deepEqual(text, array);
        },
      );

      await t.test("a copy deleted by hand is cleared as already missing", async () => {
        rmSync(join(drive, "gone/a/old.bin"));
        await selectGroup(driver, "old.bin");
        await (await byLabel(driver, "Select gone/a/old.bin for Trash")).click();
        await (await byLabel(driver, "Move 1 selected duplicate item to Trash")).click();
        await clickButton(driver, "Move to Trash");
        await waitForMessage(
          driver,
          "Cleared 1 already-missing duplicate item(s). Rescan to refresh the catalogue.",
        );
        assert.equal((await storedMarks(driver, scanId))["gone/a/old.bin"], "confirmed_removed");
      });

      await t.test(
        "a chosen copy's group stays listed, marked, and takes the choice back",
        async () => {
          await selectGroup(driver, "far.bin");
          await (await byLabel(driver, "Select away/a/far.bin for Trash")).click();
          await byLabel(driver, "Move 1 selected duplicate item to Trash");
          const marked = await located(
            driver,
            "//section[@aria-label='Duplicate files']//button[strong='far.bin'][span='Chosen for Trash']",
          );
          await marked.click();
          await (
            await located(driver, "//*[@aria-label='Remove away/a/far.bin from Trash selection']")
          ).click();
          await byLabel(driver, "Select duplicate items to move to Trash");
          await waitForGone(driver, "//span[normalize-space(.)='Chosen for Trash']");
          assert.deepEqual(
            (await driver.executeScript("return window.__TOLVANE_TEST__.windowState()"))
              .duplicateTrash.paths,
            [],
          );
        },
      );

      await t.test("Reveal asks the file manager to show the copy", async () => {
        const from = services.events.length;
        await (
          await located(
            driver,
            `//article[.//p[normalize-space(.)='away/a/far.bin']]${buttonXpath("Reveal")}`,
          )
        ).click();
        const shown = await services.waitForEvent((e) => e.event === "file-manager", from);
        assert.equal(shown.method, "ShowItems");
        assert.deepEqual(
          shown.uris.map((uri) => fileURLToPath(uri)),
          [join(drive, "away/a/far.bin")],
        );
        assert.doesNotMatch(await pageText(driver), /Could not reveal duplicate file\./);
      });

      let openScanId = scanId;
      await t.test("the rescan shows its dialog and returns to the tab", async () => {
        await driver.executeScript(
          `window.__e2eRescanSeen = false;
           const look = () => {
             if (document.evaluate(${JSON.stringify(RESCAN_DIALOG)}, document, null, 9, null)
               .singleNodeValue) {
               window.__e2eRescanSeen = true;
             }
           };
           new MutationObserver(look).observe(document.body, { subtree: true, childList: true });`,
        );
        await clickButton(driver, "Rescan duplicate review");
        await driver.wait(() => driver.executeScript("return window.__e2eRescanSeen"), 15_000);
        await waitForGone(driver, RESCAN_DIALOG);
        await driver.wait(async () => {
          const state = await driver.executeScript("return window.__TOLVANE_TEST__.windowState()");
          openScanId = state.openScanId;
          return openScanId !== null && openScanId !== scanId;
        }, 15_000);
        // The new scan lists only the pair still on the drive.
        await waitForText(driver, "far.bin");
        assert.doesNotMatch(await pageText(driver), /clip\.bin|old\.bin/);
      });

      await t.test(
        "a copy of a disconnected drive is queued, also with the setting off",
        async () => {
          await setCleanup(app, false);
          media.unplug("Shoot:2024");
          const mark = await driver.wait(
            async () =>
              (
                await driver.findElements({
                  xpath: "//*[@aria-label='Mark away/a/far.bin for cleanup']",
                })
              )[0],
            15_000,
          );
          assert.equal(await mark.isEnabled(), true);
          await mark.click();
          await waitForMessage(
            driver,
            "Marked away/a/far.bin for cleanup when this drive is connected.",
          );
          assert.equal((await storedMarks(driver, openScanId))["away/a/far.bin"], "queued_cleanup");
          // The setting speaks before the drive does.
          assert.equal(
            await (
              await byLabel(driver, "Enable Duplicate cleanup assistant in Settings")
            ).isEnabled(),
            false,
          );
          await setCleanup(app, true);
          await byLabel(driver, "Reconnect this drive to move duplicates to Trash");
        },
      );

      await t.test("Export CSV writes the catalogue's rows; a cancel shows nothing", async () => {
        // The drive is still away: the rows come from the catalogue.
        await clickButton(driver, "Back");
        await (await located(driver, cardButtonXpath("Shoot:2024", "Details"))).click();
        await (await located(driver, buttonXpath("Export CSV"))).click();
        const dialog = await waitForDialog(driver, "Export Shoot:2024 contents as CSV");
        assert.equal(dialog.currentName, "Shoot-2024-contents.csv");
        assert.equal(dialog.save, true);
        const target = join(mkdtempSync(join(process.env.TOLVANE_E2E_TMP, "csv-")), "out.csv");
        await closeDialog(driver, target);
        await driver.wait(() => existsSync(target), 10_000);
        const listed = await invoke(driver, "list_catalogue_scan_entries", { scanId: openScanId });
        const written = readFileSync(target, "utf8");
        assert.equal(written, expectedCsv(listed.value, drive));
        assert.ok(written.includes(",'=1+1.txt,"));

        const shown = await recordedMessages(driver);
        await (await located(driver, buttonXpath("Export CSV"))).click();
        await waitForDialog(driver, "Export Shoot:2024 contents as CSV");
        await closeDialog(driver, null);
        await driver.wait(async () => (await shownDialogs(driver)).length === 0, 10_000);
        await settled(driver);
        assert.deepEqual(await recordedMessages(driver), shown);
      });

      // A folder of this computer: always reachable, so the rescan runs and fails by itself.
      const folder = mkdtempSync(join(process.env.TOLVANE_E2E_TMP, "Pairs-"));
      const folderName = folder.split("/").pop();
      writeDrive(folder, { "a/pair.bin": "p".repeat(200), "b/pair.bin": "p".repeat(200) });
      const windowState = () =>
        driver.executeScript("return window.__TOLVANE_TEST__.windowState()");
      let folderScanId = null;
      const openFolderReview = async () => {
        await reloadAndRecord(driver);
        await (
          await located(
            driver,
            `//article[@aria-label=${JSON.stringify(folderName)}]//*[@aria-label='1 duplicate group']`,
          )
        ).click();
        await waitForText(driver, "pair.bin");
        assert.equal((await windowState()).openScanId, folderScanId);
      };

      await t.test("the rescan panel's Stop ends a rescan waiting for contents", async () => {
        folderScanId = (await plantScan(driver, folder)).scanId;
        await openFolderReview();
        rmSync(join(folder, "a"), { recursive: true });
        rmSync(join(folder, "b"), { recursive: true });
        await clickButton(driver, "Rescan duplicate review");
        const dialog = await located(driver, RESCAN_DIALOG);
        assert.deepEqual(
          await driver.executeScript(
            `const parts = [...arguments[0].children];
             return [...parts.slice(0, 3).map((e) => e.textContent), parts[3]?.className];`,
            dialog,
          ),
          [
            "Duplicate cleanup",
            "Rescanning this drive",
            "Updating the catalogue and duplicate list. You will return to this Duplicates view when it finishes.",
            "scan-meter",
          ],
        );
        await waitForMessage(
          driver,
          `Waiting for ${folderName} to finish mounting before saving the scan...`,
        );
        await (await dialog.findElement({ css: "button[aria-label='Stop scan']" })).click();
        await waitForMessage(driver, "Scan stopped before syncing metadata.");
        await waitForGone(driver, RESCAN_DIALOG);
        await settled(driver);
        const state = await windowState();
        assert.deepEqual(
          [state.status, state.message, state.openScanId],
          ["stopped", "Scan stopped before syncing metadata.", folderScanId],
        );
      });

      await t.test("a rescan of a removed folder ends in its error", async () => {
        rmSync(folder, { recursive: true });
        await clickButton(driver, "Rescan duplicate review");
        await waitForMessage(driver, "Selected folder does not exist.");
        await waitForGone(driver, RESCAN_DIALOG);
        await settled(driver);
        const state = await windowState();
        assert.deepEqual(
          [state.status, state.message],
          ["error", "Selected folder does not exist."],
        );
        const texts = await recordedMessages(driver);
        assert.equal(texts[texts.length - 1], "Selected folder does not exist.");
      });
    });
  },
);
