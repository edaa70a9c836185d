// Drive details, deletion, history clearing and the library's duplicate pages as a user clicks
// through them: drives are folders in a volumes folder under /media, entering and leaving by one
// rename each, with the real catalogue, the real IndexedDB and the real Trash.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import { until } from "selenium-webdriver";
import { DesktopServices } from "./desktopServices.mjs";
import { invoke, makeHome } from "./harness.mjs";
import {
  AUTO_INDEX_KEY,
  canWriteMedia,
  makeMediaVolumes,
  plantScan,
  recordedMessages,
  recordMessages,
  switchToWindow,
  waitForLibrary,
  waitForMessage,
  waitForText,
  waitForWindowMessages,
  withApp,
  writeDrive,
} from "./ui.mjs";

const DETAILS_SAVED =
  "Drive details updated locally. They will be included when this drive first syncs to Cloud.";
const FRAME = "f".repeat(900);
const TAKE = "t".repeat(400);

const xpathText = (text) => JSON.stringify(text);
// The page re-renders as answers land: elements are waited for, not taken as they are.
const located = (driver, locator) => driver.wait(until.elementLocated(locator), 10_000);
const button = (driver, text, within = "") =>
  located(driver, {
    xpath: `${within}//button[normalize-space(.)=${xpathText(text)}]`,
  });
const enabled = async (driver, text, within = "") => {
  const found = await button(driver, text, within);
  await driver.wait(until.elementIsEnabled(found), 30_000);
  return found;
};
// A button found a moment before its click may have been drawn again since: found again.
async function click(find) {
  for (let attempt = 1; ; attempt++) {
    try {
      return await (await find()).click();
    } catch (error) {
      if (error.name !== "StaleElementReferenceError" || attempt === 5) throw error;
    }
  }
}
const labelled = (driver, label) =>
  located(driver, { css: `[aria-label=${JSON.stringify(label)}]` });
const nav = (driver, label) =>
  located(driver, {
    xpath: `//nav[@aria-label='Library sources']//button[.//span[normalize-space(.)=${xpathText(label)}]]`,
  });
const card = (name) => `//article[@aria-label=${xpathText(name)}]`;
const windowState = (driver) =>
  driver.executeScript("return window.__TOLVANE_TEST__.windowState()");
const sessions = async (driver) => (await invoke(driver, "list_catalogue_scan_sessions", {})).value;
const pageText = (driver) => driver.executeScript("return document.body.innerText");
// A fact under a card's Details, read whether or not they are unfolded.
const fact = (driver, within, label) =>
  driver.executeScript(
    "return document.evaluate(arguments[0], document, null, XPathResult.STRING_TYPE, null).stringValue",
    `${within}//dt[normalize-space(.)=${xpathText(label)}]/following-sibling::dd[1]`,
  );
const gone = (driver, css) =>
  driver.wait(async () => (await driver.findElements({ css })).length === 0, 10_000);

const ready = async (driver) => {
  await waitForLibrary(driver);
  const skip = await driver.findElements({
    xpath: "//button[normalize-space(.)='Skip Tour']",
  });
  if (skip.length > 0) await skip[0].click();
  await recordMessages(driver, ".status-line");
};

const CATALOGUE = ".local/share/com.vorlan.tolvane/tolvane-catalogue.sqlite3";

// A saved scan of a small folder given `count` more file rows straight in the catalogue, with
// sizes from `firstSize` on (no two alike, so they form no duplicate group).
async function plantLargeScan(driver, home, root, count, firstSize = 1) {
  const planted = await plantScan(driver, root);
  const sql =
    `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${count - 1}) ` +
    "INSERT INTO entries (scan_id, relative_path, parent_path, file_name, extension, size_bytes," +
    " modified_at, is_directory) SELECT '" +
    planted.scanId +
    "', 'bulk/' || i || '.bin', 'bulk', i || '.bin', 'bin', " +
    `${firstSize} + i, '2024-05-01T10:00:00+00:00', 0 FROM n;`;
  // A deletion's purge may hold the write lock a moment: wait for it as the application does.
  execFileSync("sqlite3", ["-cmd", ".timeout 30000", join(home, CATALOGUE), sql]);
  return planted;
}

// A write lock on the catalogue held by a sqlite3 process of the test's own until released.
function holdCatalogueWriteLock(home) {
  const child = spawn("sqlite3", [join(home, CATALOGUE)], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  let out = "";
  const held = new Promise((resolve, reject) => {
    child.stdout.on("data", (chunk) => {
      out += chunk;
      if (out.includes("held")) resolve();
    });
    child.on("exit", (code) => reject(new Error(`sqlite3 ended (${code}) before the lock`)));
  });
  child.stdin.write(".timeout 10000\nBEGIN IMMEDIATE;\nSELECT 'held';\n");
  return {
    held,
    release: () => {
      if (child.exitCode === null && !child.stdin.destroyed) child.stdin.end("COMMIT;\n.quit\n");
    },
  };
}

test(
  "drive details, deletion and duplicates across drives",
  { skip: !canWriteMedia() && "needs root to write under /media" },
  async (t) => {
    const media = makeMediaVolumes();
    const services = new DesktopServices();
    await services.start();
    t.after(async () => {
      media.remove();
      await services.stop();
    });
    const north = media.drive("NorthA", {});
    const south = media.drive("SouthB", {});
    const files = { "shared/frame.bin": FRAME, "shared/take.bin": TAKE };
    writeDrive(join(media.dir, "..", `${media.dir.split("/").pop()}-out`, "NorthA"), files);
    writeDrive(join(media.dir, "..", `${media.dir.split("/").pop()}-out`, "SouthB"), files);
    const folder = mkdtempSync(join(process.env.TOLVANE_E2E_TMP, "Footage-"));
    writeFileSync(join(folder, "clip.txt"), "clip");
    const home = makeHome();

    await withApp({ home, env: media.env }, t, async (app) => {
      const { driver } = app;
      await ready(driver);
      await driver.executeScript(
        "localStorage.setItem(arguments[0], 'false');" +
          "localStorage.setItem('tolvane-duplicate-trash-cleanup-enabled', 'true');",
        AUTO_INDEX_KEY,
      );
      // Plugged once automatic scans are off, so that only the planted scans stand for them.
      media.plug("NorthA");
      media.plug("SouthB");
      const northScan = await plantScan(driver, north);
      await driver.navigate().refresh();
      await ready(driver);

      await t.test("with one scan the cross-drive page asks for a second drive", async () => {
        await click(() => nav(driver, "Duplicates"));
        const cross = await button(driver, "Cross-drive duplicates");
        assert.equal(await cross.isEnabled(), false);
        assert.equal(
          await cross.getAttribute("title"),
          "Scan at least two drives to check cross-drive duplicates",
        );
        await click(() => button(driver, "Forward"));
        await waitForText(
          driver,
          "Scan at least two drives before checking for cross-drive duplicates.",
        );
        await click(() => nav(driver, "All Drives"));
      });

      const southScan = await plantScan(driver, south);
      const footage = await plantScan(driver, folder);
      await driver.navigate().refresh();
      await ready(driver);
      const folderName = footage.session.rootPath.split("/").pop();

      await t.test("the sidebar's Duplicates shows the drive duplicates page", async () => {
        await click(() => nav(driver, "Duplicates"));
        await waitForText(driver, "No duplicate groups found in saved drive scans yet.");
      });

      await t.test("cross-drive groups: keep through a rescan, open, file manager", async () => {
        await click(() => enabled(driver, "Cross-drive duplicates"));
        await waitForText(driver, "NorthA / SouthB");
        const text = await pageText(driver);
        assert.match(text, /2 files on 2 drives · 900 B each · 900 B likely wasted/);
        assert.match(text, /2 files on 2 drives · 400 B each · 400 B likely wasted/);
        // The first group (most wasted) is selected: keep it.
        await click(() =>
          button(driver, "Keep duplicate group", card("shared/frame.bin on NorthA")),
        );
        await waitForMessage(
          driver,
          "Kept shared/frame.bin. Tolvane will hide this group because you intend to keep these copies.",
        );
        await driver.wait(async () => !/900 B each/.test(await pageText(driver)), 10_000);

        const from = services.events.length;
        await click(() =>
          button(driver, "Show in File Manager", card("shared/take.bin on SouthB")),
        );
        const shown = await services.waitForEvent((e) => e.event === "file-manager", from);
        assert.deepEqual(
          shown.uris.map((uri) => fileURLToPath(uri)),
          [join(south, "shared/take.bin")],
        );
        await waitForMessage(driver, "Revealed shared/take.bin in the file manager.");

        await click(() => button(driver, "Open catalogue", card("shared/take.bin on NorthA")));
        await waitForMessage(driver, "Opened shared/take.bin on NorthA.");
        await driver.wait(
          async () => (await windowState(driver)).openScanId === northScan.scanId,
          10_000,
          `open scan ${JSON.stringify(await windowState(driver).then((w) => w.openScanId))}, north ${northScan.scanId}, south ${southScan.scanId}`,
        );
        await waitForText(driver, "take.bin");
        const selectedRow = () =>
          driver.executeScript(
            "return document.querySelector('[data-browser-row][aria-selected=true]')?.getAttribute('data-path')",
          );
        await driver.wait(
          async () => (await selectedRow()) === "shared/take.bin",
          10_000,
          "take.bin is not the selected row",
        );

        // A rescan gives NorthA a new scan id; the kept group stays hidden.
        await click(() => nav(driver, "All Drives"));
        await click(() => enabled(driver, "Rescan", card("NorthA")));
        // The previews' line follows on the status line at once: the window's own messages hold it.
        await waitForWindowMessages(driver, ["NorthA scanned and added to the dashboard."], 60_000);
        const rescanned = (await sessions(driver)).find((s) => s.rootPath === north);
        assert.notEqual(rescanned.id, northScan.scanId);
        const groups = await invoke(driver, "list_catalogue_cross_drive_duplicate_groups", {
          limit: 0,
        });
        const frame = groups.value.find((g) => g.members[0].relativePath === "shared/frame.bin");
        assert.ok(frame.members.some((m) => m.scanId === rescanned.id));
        await click(() => nav(driver, "Duplicates"));
        await click(() => button(driver, "Forward"));
        await waitForText(driver, "NorthA / SouthB");
        // The groups and the marks carried to the new scan id are read apart: the page may list
        // the groups before the marks are in, but the kept group goes once they are.
        await driver.wait(async () => !/900 B each/.test(await pageText(driver)), 10_000);
      });

      await t.test("a mark queues the copy; the banner moves or clears the queue", async () => {
        await click(() => nav(driver, "Duplicates"));
        await click(() => button(driver, "Forward"));
        await waitForText(driver, "NorthA / SouthB");
        await click(() => labelled(driver, "Mark shared/take.bin on SouthB for cleanup"));
        await waitForMessage(
          driver,
          "Marked shared/take.bin for cleanup when SouthB is connected.",
        );
        await waitForText(driver, "1 duplicate file need attention");
        await waitForText(driver, "No likely duplicates found across saved drives.");
        // The banner's text keeps clear of its edge; its buttons stand apart in one row.
        const banner = await driver.executeScript(`
          const box = document.querySelector("[aria-label='Marked for cleanup']");
          const inner = box.getBoundingClientRect();
          const range = document.createRange();
          range.selectNodeContents(box.querySelector("h2"));
          const buttons = [...box.querySelectorAll("button")].map((b) => b.getBoundingClientRect());
          return {
            heading: box.querySelector("h2").textContent,
            inset: range.getBoundingClientRect().left - inner.left,
            gaps: buttons.slice(1).map((b, i) => Math.round(b.left - buttons[i].right)),
            rows: new Set(buttons.map((b) => Math.round(b.top))).size,
          };`);
        assert.equal(banner.heading, "1 duplicate file need attention");
        assert.ok(banner.inset >= 12, `text ${banner.inset} px from the banner's edge`);
        assert.ok(
          banner.gaps.every((gap) => gap > 0),
          `gaps between buttons: ${banner.gaps}`,
        );
        assert.equal(banner.rows, 1);

        await click(() => button(driver, "Move queued to Trash"));
        await click(() => button(driver, "Move to Trash"));
        await waitForMessage(driver, "Moved 1 duplicate item(s) to Trash. Audit log updated.");
        assert.equal(existsSync(join(south, "shared/take.bin")), false);
        assert.equal(existsSync(join(north, "shared/take.bin")), true);
        assert.equal(existsSync(join(south, "shared/frame.bin")), true);
        await gone(driver, "[aria-label='Marked for cleanup']");

        // Queue SouthB's frame.bin (kept before: clear the keep first through the store).
        await driver.executeAsyncScript(
          `const [id, done] = arguments;
           window.__TOLVANE_TEST__.scanStore.setDuplicateMark(id, "shared/frame.bin", "queued_cleanup").then(() => done(), (e) => done(String(e)));`,
          southScan.scanId,
        );
        await driver.navigate().refresh();
        await ready(driver);
        await waitForText(driver, "1 duplicate file need attention");
        media.unplug("SouthB");
        await gone(driver, "[aria-label='Marked for cleanup']");
        await click(() => nav(driver, "Duplicates"));
        await waitForText(driver, "Queued 1");
        media.plug("SouthB");
        await waitForText(driver, "1 duplicate file need attention");
        await click(() => button(driver, "Clear queue"));
        await waitForMessage(driver, "Cleared 1 queued duplicate cleanup item.");
        await gone(driver, "[aria-label='Marked for cleanup']");
      });

      await t.test("a copy's card follows its drive as it is unplugged", async () => {
        await click(() => nav(driver, "Duplicates"));
        await click(() => button(driver, "Forward"));
        await waitForText(driver, "NorthA / SouthB");
        const southCard = card("shared/frame.bin on SouthB");
        const reads = async (status, revealable) =>
          driver.wait(async () => {
            const reveal = await button(driver, "Show in File Manager", southCard);
            return (
              (await fact(driver, southCard, "Status")) === status &&
              (await reveal.isEnabled()) === revealable
            );
          }, 10_000);
        await reads("Connected", true);
        media.unplug("SouthB");
        await reads("Disconnected", false);
        assert.equal(
          await (await button(driver, "Show in File Manager", southCard)).getAttribute("title"),
          "Reconnect this drive before revealing the file in the file manager.",
        );
        media.plug("SouthB");
        await reads("Connected", true);
      });

      // 105 files alike on two folder drives, each under 400 B: they rank below the drives' own.
      const capA = mkdtempSync(join(process.env.TOLVANE_E2E_TMP, "CapA-"));
      const capB = mkdtempSync(join(process.env.TOLVANE_E2E_TMP, "CapB-"));
      await plantLargeScan(driver, home, capA, 105);
      await plantLargeScan(driver, home, capB, 105);
      const capAName = capA.split("/").pop();
      const options = "[aria-label='Cross-drive duplicate groups'] [role=option]";
      const optionNames = () =>
        driver.executeScript(
          `return [...document.querySelectorAll(${JSON.stringify(options)})].map((o) => o.querySelector("strong").textContent)`,
        );
      const inViewport = (element) =>
        driver.executeScript(
          "const box = arguments[0].getBoundingClientRect();" +
            "return box.height > 0 && box.top >= 0 && box.bottom <= window.innerHeight;",
          element,
        );

      await t.test(
        "past the native cap the page says so; the copies sit beside the list",
        async () => {
          await driver.manage().window().setRect({ width: 1280, height: 800 });
          await driver.navigate().refresh();
          await ready(driver);
          await click(() => nav(driver, "Duplicates"));
          await click(() => enabled(driver, "Cross-drive duplicates"));
          await waitForText(driver, "NorthA / SouthB");
          // take.bin's group is loaded but hidden (its SouthB copy is in the Trash): the page
          // asks for more while the catalogue answers all that it was asked for.
          for (const limit of [40, 60, 80, 100]) {
            await click(() => enabled(driver, "Load more cross-drive duplicates"));
            await driver.wait(async () => (await optionNames()).length === limit - 1, 15_000);
          }
          await waitForText(driver, "Showing the first 100 cross-drive groups.");
          assert.equal(
            (
              await driver.findElements({
                xpath: "//button[normalize-space(.)='Load more cross-drive duplicates']",
              })
            ).length,
            0,
          );
          assert.equal((await optionNames()).length, 99);

          // A group far down the list: its copies are in view, not under the whole list.
          const far = await located(driver, { css: "#cross-drive-80" });
          const farName = await far.findElement({ css: "strong" }).getText();
          await far.click();
          const first = await located(driver, {
            xpath: `//article[@aria-label=${xpathText(`bulk/${farName} on ${capAName}`)}]`,
          });
          assert.equal(await inViewport(first), true, "the first copy is out of view");
          assert.equal(await inViewport(far), true, "the chosen group is out of view");
        },
      );

      await t.test("Review lists the drive's queued copies first, the first selected", async () => {
        for (const name of ["104.bin", "103.bin"]) {
          await click(() =>
            located(driver, {
              xpath: `//li[@role='option'][strong[normalize-space(.)=${xpathText(name)}]]`,
            }),
          );
          await click(() => labelled(driver, `Mark bulk/${name} on ${capAName} for cleanup`));
          await waitForMessage(
            driver,
            `Marked bulk/${name} for cleanup when ${capAName} is connected.`,
          );
        }
        await waitForText(driver, "2 duplicate files need attention");
        await click(() => nav(driver, "All Drives"));
        await click(() => button(driver, "Review", "//section[@aria-label='Marked for cleanup']"));
        await waitForMessage(driver, (text) =>
          /^2 marked duplicate files on .+ need attention\.$/.test(text),
        );
        await driver.wait(
          async () => (await optionNames()).slice(0, 2).join() === "104.bin,103.bin",
          10_000,
        );
        const selected = await located(driver, { css: `${options}[aria-selected=true]` });
        assert.equal(await selected.findElement({ css: "strong" }).getText(), "104.bin");
        const clear = await labelled(
          driver,
          `Remove cleanup mark from bulk/104.bin on ${capAName}`,
        );
        assert.equal(await clear.getText(), "Clear mark");
        assert.equal(await inViewport(clear), true, "Clear mark is out of view");
        await clear.click();
        await waitForMessage(driver, "Removed cleanup mark from bulk/104.bin.");
        await waitForText(driver, "1 duplicate file need attention");
        await click(() => button(driver, "Clear queue"));
        await waitForMessage(driver, "Cleared 1 queued duplicate cleanup item.");
      });

      await t.test("a deleted scan's groups go; Stop leaves the check to ask again", async () => {
        // A third drive with both files: it joins both groups.
        const spare = mkdtempSync(join(process.env.TOLVANE_E2E_TMP, "Spare-"));
        writeDrive(spare, files);
        const spareName = spare.split("/").pop();
        await plantScan(driver, spare);
        await driver.navigate().refresh();
        await ready(driver);
        await click(() => nav(driver, "Duplicates"));
        await click(() => enabled(driver, "Cross-drive duplicates"));
        await waitForText(driver, `NorthA / SouthB / ${spareName}`);
        const pageNames = async () =>
          (
            await driver.executeScript(
              "return document.querySelector(\"[aria-label='Cross-drive duplicates']\")?.innerText ?? ''",
            )
          ).includes(spareName);
        // Planted behind the page's back; deleting a scan reads the saved scans back.
        await click(() => nav(driver, "All Drives"));
        for (let i = 0; i < 5; i++) {
          const root = mkdtempSync(join(process.env.TOLVANE_E2E_TMP, `Large${i}-`));
          await plantLargeScan(driver, home, root, 300_000, 1_000_000 + i * 300_000);
        }
        await click(() => button(driver, "Delete scan", card(spareName)));
        await click(() => button(driver, "Delete metadata"));
        await waitForMessage(
          driver,
          "Deleted this scan from local scanner history. Original files were not changed.",
        );
        await click(() => nav(driver, "Duplicates"));
        await click(() => button(driver, "Forward"));
        await waitForText(driver, "Loading cross-drive duplicate groups...");
        assert.equal(await pageNames(), false, "a deleted scan's copy is still listed");
        await click(() => button(driver, "Stop", "//div[contains(@class,'cross-drive-check')]"));
        await waitForMessage(driver, "Cross-drive duplicate check stopped.");
        await gone(driver, ".cross-drive-check");
        assert.equal(await pageNames(), false, "a deleted scan's copy is listed after Stop");

        await click(() => button(driver, "Back"));
        const cross = await enabled(driver, "Cross-drive duplicates");
        assert.equal(await cross.getAttribute("title"), "Cross-drive duplicates");
        await cross.click();
        await located(driver, { css: ".cross-drive-check" });
        await waitForText(driver, "NorthA / SouthB", { timeout: 120_000 });
        assert.equal(await pageNames(), false);
      });

      await t.test(
        "with the scan store failing, a mark shows its error and stores nothing",
        async () => {
          await click(() => button(driver, "Forward"));
          await waitForText(driver, "NorthA / SouthB");
          // Another holder opens the database at a higher version: every later open fails.
          await driver.executeAsyncScript(`
          const done = arguments[arguments.length - 1];
          const open = indexedDB.open("vorlan-scanner", 9);
          open.onsuccess = () => { open.result.close(); done(); };
          open.onerror = () => done();`);
          await click(() => labelled(driver, "Mark shared/frame.bin on NorthA for cleanup"));
          await waitForMessage(driver, (text) => /version/i.test(text));
          await waitForText(driver, "NorthA / SouthB");
          assert.equal(
            (
              await driver.findElements({
                css: "[aria-label='Marked for cleanup']",
              })
            ).length,
            0,
          );
        },
      );
    });
  },
);

test(
  "drive details, deletion and clearing the history",
  { skip: !canWriteMedia() && "needs root to write under /media" },
  async (t) => {
    const media = makeMediaVolumes();
    t.after(() => media.remove());
    const listed = media.drive("ListedC", { "a.txt": "a" });
    const folder = mkdtempSync(join(process.env.TOLVANE_E2E_TMP, "Footage-"));
    writeFileSync(join(folder, "clip.txt"), "clip");
    const other = mkdtempSync(join(process.env.TOLVANE_E2E_TMP, "Other-"));
    mkdirSync(join(other, "Keep"));
    writeFileSync(join(other, "Keep", "k.txt"), "k");
    const synced = mkdtempSync(join(process.env.TOLVANE_E2E_TMP, "Synced-"));
    const home = makeHome();

    await withApp({ home, env: media.env }, t, async (app) => {
      const { driver } = app;
      await ready(driver);
      await driver.executeScript("localStorage.setItem(arguments[0], 'false')", AUTO_INDEX_KEY);
      const footage = await plantScan(driver, folder);
      media.plug("ListedC");
      await plantScan(driver, listed);
      const otherScan = await plantScan(driver, other);
      const syncedScan = await plantScan(driver, synced, {
        syncStatus: "synced",
      });
      await driver.navigate().refresh();
      await ready(driver);
      const name = (path) => path.split("/").pop();

      await t.test(
        "Edit saves normalised tags and the single-field dialogs keep the rest",
        async () => {
          await click(() => button(driver, "Edit", card(name(folder))));
          await (
            await located(driver, {
              css: "input[placeholder='client, video, archive']",
            })
          ).sendKeys("Client, VIDEO, client, , archive");
          await click(() => button(driver, "Save"));
          await waitForMessage(driver, DETAILS_SAVED);
          const saved = (await sessions(driver)).find((s) => s.id === footage.scanId);
          assert.deepEqual(saved.tags, ["client", "video", "archive"]);

          await click(() => button(driver, "Details", card(name(folder))));
          await click(() => labelled(driver, "Edit drive name"));
          const input = await located(driver, {
            css: "[role=dialog][aria-label='Edit Name'] input",
          });
          await input.sendKeys("Footage Main");
          await click(() => button(driver, "Save"));
          await driver.wait(
            async () =>
              (await sessions(driver)).find((s) => s.id === footage.scanId).nickname ===
              "Footage Main",
            10_000,
          );
          const renamed = (await sessions(driver)).find((s) => s.id === footage.scanId);
          assert.deepEqual(renamed.tags, ["client", "video", "archive"]);
          await waitForText(driver, "Footage Main");

          // The tags dialog lists them as chips in a row, not as a bulleted list.
          await click(() => labelled(driver, "Edit tags"));
          await located(driver, { css: ".drive-tag-chips li" });
          const chips = await driver.executeScript(
            `return [...document.querySelectorAll(".drive-tag-chips li")].map((li) => ({
               text: li.firstChild.textContent,
               marker: getComputedStyle(li).display === "list-item" &&
                 getComputedStyle(li).listStyleType !== "none",
               top: Math.round(li.getBoundingClientRect().top),
             }))`,
          );
          assert.deepEqual(
            chips.map(({ text, marker }) => [text, marker]),
            [
              ["client", false],
              ["video", false],
              ["archive", false],
            ],
          );
          assert.equal(new Set(chips.map(({ top }) => top)).size, 1, "chips in one row");
          await click(() => button(driver, "Cancel"));
          await gone(driver, ".drive-tag-chips");

          await click(() => labelled(driver, "Add client"));
          await located(driver, {
            css: "[role=dialog][aria-label='Add Client']",
          });
          // The scan goes natively meanwhile: the save fails and the dialog stays.
          assert.equal(
            (
              await invoke(driver, "delete_catalogue_scan", {
                scanId: footage.scanId,
              })
            ).ok,
            true,
          );
          await (await located(driver, { css: "[role=dialog] input" })).sendKeys("Acme");
          await click(() => button(driver, "Save"));
          await waitForMessage(driver, "Scan session not found.");
          await located(driver, {
            css: "[role=dialog][aria-label='Add Client']",
          });
          await click(() => button(driver, "Cancel"));
          await click(() => button(driver, "Back"));
        },
      );

      await t.test(
        "the form stops typing at each limit and says when tags are dropped",
        async () => {
          await click(() => button(driver, "Edit", card(name(other))));
          const form = "[role=dialog][aria-label='Edit drive details']";
          const long = "x".repeat(205);
          for (const placeholder of [
            name(other),
            "Client or project owner",
            "Wedding, commercial, archive...",
          ]) {
            const input = await located(driver, {
              css: `${form} input[placeholder='${placeholder}']`,
            });
            await input.sendKeys(long);
            assert.equal((await input.getAttribute("value")).length, 200, placeholder);
          }
          const notes = await located(driver, { css: `${form} textarea` });
          assert.equal(await notes.getAttribute("maxlength"), "10000");
          const tags = await located(driver, {
            css: `${form} input[placeholder='client, video, archive']`,
          });
          const twelve = Array.from({ length: 12 }, (_, i) => `t${i + 1}`).join(", ");
          await tags.sendKeys(`${twelve}, T1`);
          await tags.sendKeys(", t13");
          await waitForText(driver, "Only the first 12 tags are kept.");
          await click(() => button(driver, "Cancel"));
        },
      );

      await t.test(
        "deleting: a synced drive signed out, a listed drive, a folder scan",
        async () => {
          await driver.navigate().refresh();
          await ready(driver);
          // Signed out, a synced drive is refused before anything else.
          await click(() => button(driver, "Delete scan", card(name(synced))));
          await waitForText(
            driver,
            "This removes the logged metadata from this computer and Tolvane Cloud.",
          );
          await click(() => button(driver, "Delete local + cloud metadata"));
          await waitForMessage(
            driver,
            "Sign in before deleting a synced drive from Tolvane Cloud.",
          );
          assert.equal(
            (await sessions(driver)).some((s) => s.id === syncedScan.scanId),
            true,
          );

          // A listed drive that cannot be ejected keeps its scan, and the line says why.
          await click(() => button(driver, "Delete scan", card("ListedC")));
          await click(() => button(driver, "Delete metadata"));
          const lines = await waitForMessage(
            driver,
            "Could not delete local scan. Only external volumes can be ejected from tolvane.",
          );
          const left = await sessions(driver);
          // By root: detection may have scanned the drive again at start-up.
          assert.equal(
            left.some((s) => s.rootPath === listed),
            true,
            JSON.stringify({ lines, left: left.map((s) => s.rootPath) }),
          );

          // The open drive's toolbar deletes it and returns to all drives; the files stay, its
          // stored records go.
          const storedMarks = () =>
            driver.executeAsyncScript(
              `const [id, done] = arguments;
               window.__TOLVANE_TEST__.scanStore.readDuplicateMarks(id).then((r) => done(Object.keys(r.items)), (e) => done(String(e)));`,
              otherScan.scanId,
            );
          await driver.executeAsyncScript(
            `const [id, done] = arguments;
             window.__TOLVANE_TEST__.scanStore.setDuplicateMark(id, "Keep/k.txt", "ignored").then(() => done(), (e) => done(String(e)));`,
            otherScan.scanId,
          );
          assert.deepEqual(await storedMarks(), ["Keep/k.txt"]);
          await click(() => button(driver, "Details", card(name(other))));
          await waitForText(driver, "Keep");
          await click(() => button(driver, "Delete scan", "//div[@aria-label='Browser']"));
          await waitForText(driver, `Delete ${name(other)} from Tolvane?`);
          await click(() => button(driver, "Delete metadata"));
          await waitForMessage(
            driver,
            "Deleted this scan from local scanner history. Original files were not changed.",
          );
          assert.equal((await windowState(driver)).openScanId, null);
          await waitForText(driver, "Drive library");
          assert.equal(existsSync(join(other, "Keep", "k.txt")), true);
          assert.equal(
            (await sessions(driver)).some((s) => s.rootPath === other),
            false,
          );
          assert.deepEqual(await storedMarks(), []);
        },
      );

      await t.test("a deletion that ends leaves another drive's delete dialog open", async () => {
        const first = mkdtempSync(join(process.env.TOLVANE_E2E_TMP, "HeldA-"));
        const second = mkdtempSync(join(process.env.TOLVANE_E2E_TMP, "HeldB-"));
        await plantScan(driver, first);
        await plantScan(driver, second);
        await driver.navigate().refresh();
        await ready(driver);
        // The catalogue's write lock, held by another connection, holds the deletion after its
        // dialog has closed.
        const lock = holdCatalogueWriteLock(home);
        t.after(() => lock.release());
        await lock.held;
        await click(() => button(driver, "Delete scan", card(name(first))));
        await click(() => button(driver, "Delete metadata"));
        await gone(driver, "[role=dialog][aria-label='Delete logged drive']");
        const seen = (await recordedMessages(driver)).length;
        await click(() => button(driver, "Delete scan", card(name(second))));
        await waitForText(driver, `Delete ${name(second)} from Tolvane?`);
        lock.release();
        await driver.wait(
          async () =>
            (await recordedMessages(driver))
              .slice(seen)
              .includes(
                "Deleted this scan from local scanner history. Original files were not changed.",
              ),
          30_000,
        );
        const dialogs = await driver.findElements({
          xpath: `//*[@role='dialog'][.//h2[normalize-space(.)=${xpathText(`Delete ${name(second)} from Tolvane?`)}]]`,
        });
        assert.equal(dialogs.length, 1);
        await click(() => button(driver, "Cancel"));
        await gone(driver, "[role=dialog][aria-label='Delete logged drive']");
        assert.equal(
          (await sessions(driver)).some((s) => s.rootPath === second),
          true,
        );
      });

      await t.test("a large deletion runs on while another drive opens and saves", async () => {
        const big = mkdtempSync(join(process.env.TOLVANE_E2E_TMP, "Big-"));
        await plantLargeScan(driver, home, big, 300_000);
        const reel = mkdtempSync(join(process.env.TOLVANE_E2E_TMP, "Reel-"));
        mkdirSync(join(reel, "Takes"));
        writeFileSync(join(reel, "Takes", "t.txt"), "t");
        const reelScan = await plantScan(driver, reel);
        await driver.navigate().refresh();
        await ready(driver);
        await click(() => button(driver, "Delete scan", card(name(big))));
        await click(() => button(driver, "Delete metadata"));
        // The delete answers at once; its 300,000 entry rows are purged after it, for seconds
        // under the sanitizers, while the other drive opens and saves.
        await waitForMessage(
          driver,
          "Deleted this scan from local scanner history. Original files were not changed.",
          120_000,
        );
        const purging = () =>
          execFileSync(
            "sqlite3",
            ["-cmd", ".timeout 5000", join(home, CATALOGUE), "SELECT count(*) FROM entry_purges"],
            { encoding: "utf8" },
          ).trim();
        assert.equal(purging(), "1");
        await click(() => button(driver, "Details", card(name(reel))));
        await waitForText(driver, "Takes");
        await click(() => labelled(driver, "Add client"));
        await (await located(driver, { css: "[role=dialog] input" })).sendKeys("Acme");
        await click(() => button(driver, "Save"));
        await waitForMessage(driver, DETAILS_SAVED);
        await driver.wait(async () => purging() === "0", 120_000);
        const left = await sessions(driver);
        assert.equal(
          left.some((s) => s.rootPath === big),
          false,
        );
        assert.equal(left.find((s) => s.id === reelScan.scanId).clientName, "Acme");
        assert.equal(existsSync(big), true);
      });

      await t.test("clearing in Settings leaves the main window empty", async () => {
        assert.ok(statSync(join(home, CATALOGUE)).size > 1 << 20);
        const opened = await invoke(driver, "open_preferences_window", {});
        assert.equal(opened.ok, true, opened.error);
        await switchToWindow(app, "preferences");
        await waitForText(driver, "Privacy & Data");
        await click(() => button(driver, "Clear Local Scan History"));
        await click(() =>
          button(driver, "Clear History", "//*[@aria-label='Clear local scan history?']"),
        );
        await driver.wait(async () => (await sessions(driver)).length === 0, 10_000);
        // The file shrinks to its empty size and keeps no text of the scans (the purged
        // deletion's rows included).
        await driver.wait(() => statSync(join(home, CATALOGUE)).size < 1 << 20, 60_000);
        for (const file of [CATALOGUE, `${CATALOGUE}-wal`]) {
          const path = join(home, file);
          if (existsSync(path)) assert.equal(readFileSync(path).includes("bulk/"), false, file);
        }
        await switchToWindow(app, "main");
        await driver.wait(async () => (await windowState(driver)).savedScans.length === 0, 10_000);
        const state = await windowState(driver);
        assert.equal(state.openScanId, null);
        assert.equal(state.savedScans.length, 0);
        assert.equal(
          (
            await driver.findElements({
              css: "[aria-label='Marked for cleanup']",
            })
          ).length,
          0,
        );
      });
    });
  },
);

test("signed in, a details save and a synced drive's deletion reach the workspace", (t) =>
  withApp({ workspace: true }, t, async (app) => {
    const { driver } = app;
    const folder = mkdtempSync(join(process.env.TOLVANE_E2E_TMP, "Footage-"));
    writeFileSync(join(folder, "clip.txt"), "clip");
    const synced = mkdtempSync(join(process.env.TOLVANE_E2E_TMP, "Synced-"));
    await ready(driver);
    const footage = await plantScan(driver, folder);
    const syncedScan = await plantScan(driver, synced, {
      syncStatus: "synced",
    });
    // Both drives as a finished sync would have left them in the workspace.
    await app.workspace.control("seed", {
      drives: [footage, syncedScan].map(({ session }) => ({
        userId: "user-1",
        driveIdentifier: session.rootPath,
      })),
    });
    await driver.executeScript("return window.__TOLVANE_TEST__.signIn('user-1')");
    await driver.navigate().refresh();
    await ready(driver);
    const calls = async (path) =>
      (await app.workspace.control("state")).requests
        .filter((r) => r.type === "function" && r.path === path)
        .map((r) => ({ args: r.args[0], status: r.status }));
    const name = (path) => path.split("/").pop();

    await click(() => button(driver, "Edit", card(name(folder))));
    await (
      await located(driver, {
        css: "input[placeholder='Client or project owner']",
      })
    ).sendKeys("Acme");
    await (
      await located(driver, {
        css: "input[placeholder='client, video, archive']",
      })
    ).sendKeys("Video, video, archive");
    await click(() => button(driver, "Save"));
    await waitForMessage(driver, "Drive details updated locally and in Cloud.");
    const [update, ...more] = await calls("scanner:updateDriveMetadataByIdentifier");
    assert.equal(more.length, 0);
    assert.equal(update.status, 200);
    const { deviceId, ...details } = update.args;
    assert.ok(deviceId);
    assert.deepEqual(details, {
      clientName: "Acme",
      color: "",
      driveIdentifier: footage.session.rootPath,
      nickname: "",
      notes: "",
      tags: ["video", "archive"],
      workType: "",
    });

    await click(() => button(driver, "Delete scan", card(name(synced))));
    await click(() => button(driver, "Delete local + cloud metadata"));
    await waitForMessage(
      driver,
      "Deleted this drive from local scanner history and Tolvane Cloud. Original files were not changed.",
    );
    assert.deepEqual(await calls("scanner:deleteDriveByIdentifier"), [
      { args: { driveIdentifier: syncedScan.session.rootPath }, status: 200 },
    ]);
    const { drives } = (await app.workspace.control("state")).data;
    assert.deepEqual(
      drives.map((d) => d.driveIdentifier),
      [footage.session.rootPath],
    );
    assert.equal(
      (await sessions(driver)).some((s) => s.id === syncedScan.scanId),
      false,
    );
    assert.equal(existsSync(synced), true);
  }));
