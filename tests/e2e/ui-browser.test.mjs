// The catalogue browser as a user meets it: saved scans of drives that are no longer plugged in,
// opened from their cards and sidebar rows and walked folder by folder. One launch: the scans
// are planted through the bridge, the page reloads to list them, and every case clicks on.
import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
import { join } from "node:path";
import { test } from "node:test";
import { Key } from "selenium-webdriver";
import { invoke, makeHome } from "./harness.mjs";
import {
  AUTO_INDEX_KEY,
  canWriteMedia,
  makeMediaVolumes,
  plantScan,
  recordedMessages,
  recordMessages,
  reloadLibrary,
  resizeView,
  settled,
  waitForMessage,
  waitForText,
  withApp,
  writeDrive,
} from "./ui.mjs";

const STATUS = ".status-line";
const ROWS = "[data-browser-row]";

const plainEntry = (relativePath, isDirectory, sizeBytes = 0) => ({
  fileName: relativePath === "." ? "Big" : relativePath.split("/").pop(),
  relativePath,
  extension: isDirectory ? null : "txt",
  sizeBytes,
  modifiedAt: "2024-05-01T10:00:00+00:00",
  isDirectory,
  photoExif: null,
  thumbnailR2Key: null,
  thumbnailContentType: null,
  thumbnailSize: null,
});

// Folders "Many" (10,000 files) and "Other" (300 files), made without touching the disk.
function bigResult(rootPath) {
  const entries = [plainEntry(".", true), plainEntry("Many", true), plainEntry("Other", true)];
  const name = (i) => String(i).padStart(5, "0");
  for (let i = 0; i < 10_000; i++) entries.push(plainEntry(`Many/f${name(i)}.txt`, false, 1));
  for (let i = 0; i < 300; i++) entries.push(plainEntry(`Other/o${name(i)}.txt`, false, 1));
  return {
    entries,
    errors: [],
    rootPath,
    rootTotalBytes: null,
    rootAvailableBytes: null,
    scannedAt: "2024-05-02T10:00:00+00:00",
    skippedEntries: 0,
  };
}

// Sixty folders above "zz", whose chain goes five folders down to a file of a 200-character
// name and a short one.
const DEEP = "zz/l2/l3/l4/l5";
const LONG_NAME = `${"Interview take with the full crew ".repeat(6).slice(0, 196)}.txt`;
function deepResult(rootPath) {
  const entries = [plainEntry(".", true)];
  for (let i = 0; i < 60; i++) entries.push(plainEntry(`a${String(i).padStart(2, "0")}`, true));
  const parts = DEEP.split("/");
  parts.forEach((_, i) => entries.push(plainEntry(parts.slice(0, i + 1).join("/"), true)));
  entries.push(
    plainEntry(`${DEEP}/${LONG_NAME}`, false, 5),
    plainEntry(`${DEEP}/note.txt`, false, 3),
  );
  return { ...bigResult(rootPath), entries };
}

// Per element: how many lines its text takes.
const textLines = (driver, css) =>
  driver.executeScript(
    `return [...document.querySelectorAll(arguments[0])].filter((el) => el.getClientRects().length)
       .map((el) => {
         const range = document.createRange();
         range.selectNodeContents(el);
         const tops = new Set([...range.getClientRects()].filter((r) => r.width > 0)
           .map((r) => Math.round(r.top)));
         return [el.textContent.trim(), tops.size];
       })`,
    css,
  );

async function importResult(driver, result) {
  const reply = await invoke(driver, "import_catalogue_scan", {
    scanId: randomUUID(),
    result,
    syncStatus: "pending",
  });
  assert.equal(reply.ok, true, `import_catalogue_scan of ${result.rootPath}: ${reply.error}`);
}

const byText = (driver, tag, text) =>
  driver.findElement({
    xpath: `//${tag}[normalize-space(.)=${JSON.stringify(text)}]`,
  });

const cardButton = (driver, card, text) =>
  driver.findElement({
    xpath: `//article[@aria-label=${JSON.stringify(card)}]//button[normalize-space(.)=${JSON.stringify(text)}]`,
  });

// A library source: its label and its count.
const sourceButton = (driver, label) =>
  driver.findElement({
    xpath: `//nav[@aria-label='Library sources']//button[span[normalize-space(.)=${JSON.stringify(label)}]]`,
  });

const rowNames = (driver) =>
  driver.executeScript(
    `return [...document.querySelectorAll(arguments[0])].map((row) =>
       row.querySelector('.browser-name').textContent)`,
    ROWS,
  );

const rowCount = (driver) =>
  driver.executeScript("return document.querySelectorAll(arguments[0]).length", ROWS);

async function waitForRows(driver, names) {
  let seen = [];
  await driver
    .wait(async () => {
      seen = await rowNames(driver);
      return JSON.stringify(seen) === JSON.stringify(names);
    }, 10_000)
    .catch(() => assert.deepEqual(seen, names));
}

async function waitForRowCount(driver, count) {
  let seen = 0;
  await driver
    .wait(async () => (seen = await rowCount(driver)) === count, 10_000)
    .catch(() => assert.equal(seen, count));
}

const clickRow = async (driver, name) =>
  (
    await driver.findElement({
      xpath: `//*[@data-browser-row]//*[@class='browser-name' and normalize-space(.)=${JSON.stringify(name)}]`,
    })
  ).click();

const inspectorText = (driver) =>
  driver.executeScript(
    "return document.querySelector('[aria-label=\"Scan details\"]')?.innerText ?? ''",
  );

const backButton = (driver) =>
  driver.findElement({
    xpath: "//*[@role='toolbar']//button[normalize-space(.)='Back']",
  });

test(
  "catalogue browser",
  { skip: !canWriteMedia() && "needs root to write under /media" },
  async (t) => {
    const media = makeMediaVolumes();
    t.after(media.remove);
    const volumes = media.dir;
    const field = join(volumes, "Field");
    writeDrive(
      field,
      {
        "Shoots/Day1/dup.jpg": "same-bytes",
        "Shoots/Day1/b.jpg": "bbbb",
        "Backup/dup.jpg": "same-bytes",
        "top.txt": "top",
        ".DS_Store": "clutter",
        "._x.jpg": "clutter",
      },
      ["Empty"],
    );

    await withApp({ home: makeHome(), env: { TOLVANE_VOLUMES_DIR: volumes } }, t, async (app) => {
      const { driver } = app;
      await driver.executeScript("localStorage.setItem(arguments[0], 'false')", AUTO_INDEX_KEY);
      await waitForText(driver, "Drive library");
      await plantScan(driver, field);
      await importResult(driver, bigResult(join(volumes, "Big")));
      await plantScan(driver, "workspace://Team/Drive%20W");
      await importResult(driver, deepResult(join(volumes, "Deep")));
      await plantScan(driver, join(volumes, "أرشيف العائلة الكبير للصور والفيديو 2019"));
      // The card of a drive that left its volumes folder is under "Disconnected".
      media.unplug("Field");
      // The welcome tour was marked seen by the first load.
      await reloadLibrary(driver);
      await driver.findElement({
        xpath: "//section[@aria-label='Disconnected']//article[@aria-label='Field']",
      });
      await recordMessages(driver, STATUS);

      await t.test("browse while disconnected", async () => {
        await (await cardButton(driver, "Field", "Details")).click();
        await waitForMessage(driver, (text) =>
          /^Loaded local scan from .+\. Sync status: pending\.$/.test(text),
        );
        const headers = await driver.executeScript(
          "return [...document.querySelectorAll('.browser-table th')].map((th) => th.textContent)",
        );
        assert.deepEqual(headers, ["Name", "Kind", "Size", "Modified"]);
        // Folders first; never the root itself nor clutter.
        await waitForRows(driver, ["Backup", "Empty", "Shoots", "top.txt"]);
        const details = await inspectorText(driver);
        assert.match(details, /Indexed files/);
        assert.match(details, /Likely duplicate waste\s+10 B/);

        await (await byText(driver, "button", "Large list view")).click();
        await waitForText(driver, "1 items");
        await waitForText(driver, "0 items");
        await (await byText(driver, "button", "List view")).click();

        await clickRow(driver, "Shoots");
        await waitForRows(driver, ["Day1"]);
        await clickRow(driver, "Day1");
        await waitForRows(driver, ["b.jpg", "dup.jpg"]);
        await clickRow(driver, "b.jpg");
        assert.match(await inspectorText(driver), /Preview[\s\S]*b\.jpg[\s\S]*JPG file/i);
        await (await backButton(driver)).click();
        await waitForRows(driver, ["Day1"]);
        assert.equal(await (await backButton(driver)).getAttribute("title"), "Back");
        await (await backButton(driver)).click();
        await waitForRows(driver, ["Backup", "Empty", "Shoots", "top.txt"]);
        assert.equal(await (await backButton(driver)).getAttribute("title"), "Back to All Drives");
        await (await byText(driver, "button", "Forward")).click();
        await waitForRows(driver, ["Day1"]);

        // The sidebar's folder tree opens a folder too.
        await (
          await driver.findElement({
            xpath: "//*[@role='tree']//button[normalize-space(.)='Empty']",
          })
        ).click();
        await waitForText(driver, "No entries in this folder.");
        await (await backButton(driver)).click();
        await waitForRows(driver, ["Day1"]);
        await (await backButton(driver)).click();
        await (await backButton(driver)).click();
        await waitForMessage(
          driver,
          "Showing all saved drives. Select a drive to browse it locally.",
        );
        await waitForText(driver, "Drive library");
      });

      await t.test("keyboard", async () => {
        await (await cardButton(driver, "Field", "Details")).click();
        await waitForRows(driver, ["Backup", "Empty", "Shoots", "top.txt"]);
        const focused = () =>
          driver.executeScript("return document.activeElement?.getAttribute('data-path') ?? null");
        const selected = () =>
          driver.executeScript(
            "return document.querySelector('[data-browser-row][aria-selected=true]')?.getAttribute('data-path') ?? null",
          );
        // From no selected row the first move starts at the first row.
        for (const [key, path] of [
          [Key.ARROW_DOWN, "Empty"],
          [Key.END, "top.txt"],
          [Key.ARROW_DOWN, "top.txt"],
          [Key.ARROW_UP, "Shoots"],
          [Key.HOME, "Backup"],
        ]) {
          await driver.actions().sendKeys(key).perform();
          await driver.wait(async () => (await focused()) === path, 5000).catch(() => {});
          assert.deepEqual([await selected(), await focused()], [path, path]);
        }
      });

      await t.test("a double-click opens one folder and makes one step", async () => {
        await (await sourceButton(driver, "All Drives")).click();
        await (await cardButton(driver, "Field", "Details")).click();
        await waitForRows(driver, ["Backup", "Empty", "Shoots", "top.txt"]);
        const shoots = await driver.findElement({
          xpath: "//*[@data-browser-row][@data-path='Shoots']//*[@class='browser-name']",
        });
        await driver.actions().doubleClick(shoots).perform();
        await waitForRows(driver, ["Day1"]);
        // The gesture's second click lands on "Day1", drawn where "Shoots" was: it stays closed.
        await settled(driver);
        assert.deepEqual(await rowNames(driver), ["Day1"]);
        await (await backButton(driver)).click();
        await waitForRows(driver, ["Backup", "Empty", "Shoots", "top.txt"]);
        assert.equal(await (await backButton(driver)).getAttribute("title"), "Back to All Drives");
      });

      await t.test("large folder", async () => {
        await (await sourceButton(driver, "All Drives")).click();
        await (await cardButton(driver, "Big", "Details")).click();
        await waitForRows(driver, ["Many", "Other"]);
        await clickRow(driver, "Many");
        await waitForRowCount(driver, 160);
        // Rows scroll inside the browser's main column: 300 px short of the marker, more are drawn.
        await driver.executeScript(`
        const main = document.querySelector(".browser-main");
        const marker = document.querySelector(".browser-end-marker");
        main.scrollTop += marker.getBoundingClientRect().top - main.getBoundingClientRect().bottom - 300;`);
        await waitForRowCount(driver, 400);
        for (const count of [640]) {
          await driver.executeScript(
            "document.querySelector('.browser-end-marker').scrollIntoView()",
          );
          await waitForRowCount(driver, count);
        }
        await (await backButton(driver)).click();
        await waitForRows(driver, ["Many", "Other"]);
        await clickRow(driver, "Other");
        await waitForRowCount(driver, 160);
      });

      await t.test("two quick opens show only the second", async () => {
        await (await sourceButton(driver, "All Drives")).click();
        await waitForText(driver, "Drive library");
        const before = (await recordedMessages(driver)).length;
        await driver.executeScript(`
          for (const card of ["Big", "Field"]) {
            [...document.querySelectorAll("article[aria-label='" + card + "'] button")]
              .find((button) => button.textContent === "Details").click();
          }`);
        await waitForRows(driver, ["Backup", "Empty", "Shoots", "top.txt"]);
        await settled(driver);
        assert.deepEqual(await rowNames(driver), ["Backup", "Empty", "Shoots", "top.txt"]);
        const loaded = (await recordedMessages(driver))
          .slice(before)
          .filter((text) => text.startsWith("Loaded local scan"));
        assert.equal(loaded.length, 1, JSON.stringify(loaded));
      });

      await t.test("a workspace root's storage bar", async () => {
        await (
          await driver.findElement({
            xpath: "//section[@aria-label='Workspace']//button[normalize-space(.)='Drive W']",
          })
        ).click();
        await waitForMessage(driver, (text) => text.startsWith("Loaded local scan"));
        await driver.wait(async () => /available/.test(await inspectorText(driver)), 10_000);
        const details = await inspectorText(driver);
        // The nominal 500 GB drive less the indexed bytes (the root alone: none).
        assert.match(details, /0 B used\s+500\.00 GB available/);
      });

      await t.test("cards, deep folders, long names and a narrow window", async () => {
        const [width, height] = await driver.executeScript(
          "return [window.innerWidth, window.innerHeight]",
        );
        try {
          await resizeView(driver, 1280, 800);
          await (await sourceButton(driver, "All Drives")).click();
          await waitForText(driver, "Drive library");
          const cards = await driver.executeScript(
            `return [...document.querySelectorAll("article.drive-card")].map((card) => {
               const actions = getComputedStyle(card.querySelector(".drive-card-actions"));
               const cloud = card.querySelector(".cloud-sync-button");
               return [card.getAttribute("aria-label"), actions.borderTopWidth,
                 actions.borderLeftWidth, cloud?.textContent, cloud?.getAttribute("aria-label")];
             })`,
          );
          const arabic = "أرشيف العائلة الكبير للصور والفيديو 2019";
          assert.deepEqual(
            cards.find(([name]) => name === arabic),
            [arabic, "0px", "0px", "Sync to cloud", `Sync ${arabic} to cloud`],
          );
          for (const [name, top, left] of cards)
            assert.deepEqual([top, left], ["0px", "0px"], name);
          const broken = (await textLines(driver, "article.drive-card button")).filter(
            ([, lines]) => lines !== 1,
          );
          assert.deepEqual(broken, [], "card buttons whose text breaks over lines");

          // Five folders down below sixty others: the tree scrolls to the open folder's row.
          await (await cardButton(driver, "Deep", "Details")).click();
          await waitForRows(driver, [
            ...Array.from({ length: 60 }, (_, i) => `a${String(i).padStart(2, "0")}`),
            "zz",
          ]);
          const chain = DEEP.split("/");
          for (const [i, name] of chain.entries()) {
            await clickRow(driver, name);
            if (i + 1 < chain.length) await waitForRows(driver, [chain[i + 1]]);
          }
          await waitForRows(driver, [LONG_NAME, "note.txt"]);
          const treeRow = await driver.executeScript(
            `const box = document.querySelector(".sidebar-folder-tree").getBoundingClientRect();
             const row = document.querySelector(".sidebar-folder-name[title='" + arguments[0] + "']");
             if (!row) return "not drawn";
             const at = row.getBoundingClientRect();
             return at.top >= box.top && at.bottom <= box.bottom ? "in view" : "out of view";`,
            DEEP,
          );
          assert.equal(treeRow, "in view");

          // In the icon grid a long name takes three lines at most and keeps the whole name.
          await (await byText(driver, "button", "Icon view")).click();
          const names = await driver.executeScript(
            `return [...document.querySelectorAll(".browser-icon-tile .browser-name")].map((el) => ({
               title: el.title, height: el.getBoundingClientRect().height,
               cut: el.scrollHeight > el.clientHeight }))`,
          );
          const [long, short] = names;
          assert.equal(long.title, LONG_NAME);
          assert.ok(long.cut, "the long name is cut");
          assert.ok(
            long.height <= 3 * short.height + 1,
            `${long.height} px for lines of ${short.height} px`,
          );
          await (await byText(driver, "button", "List view")).click();

          // At 900 x 600: one toolbar row, the table most of the width, the inspector below it.
          await resizeView(driver, 900, 600);
          await clickRow(driver, "note.txt");
          await driver.wait(async () => /Preview/.test(await inspectorText(driver)), 10_000);
          const layout = await driver.executeScript(`
            const bar = document.querySelector(".browser-toolbar");
            const parts = [...bar.children].filter((el) => getComputedStyle(el).position !== "fixed");
            return {
              rows: new Set(parts.map((el) => Math.round(el.getBoundingClientRect().top))).size,
              table: document.querySelector(".browser-table").getBoundingClientRect().width,
              main: document.querySelector(".browser-main").getBoundingClientRect().bottom,
              inspector: document.querySelector(".browser-inspector").getBoundingClientRect().top,
            };`);
          assert.equal(layout.rows, 1);
          assert.ok(layout.table >= 0.6 * 900, `the table is ${layout.table} px wide`);
          assert.ok(layout.inspector >= layout.main - 1, "the inspector sits below the table");
          const toolbarBroken = (await textLines(driver, ".browser-toolbar button")).filter(
            ([, lines]) => lines !== 1,
          );
          assert.deepEqual(toolbarBroken, [], "toolbar buttons whose text breaks over lines");
          // The actions left out of the row are in "More", and work from there.
          await (await byText(driver, "button", "More")).click();
          const more = await driver.executeScript(
            "return [...document.querySelectorAll('[aria-label=\"More actions\"] button')].map((b) => b.textContent)",
          );
          assert.ok(more.includes("Delete scan"), JSON.stringify(more));
          await (
            await driver.findElement({
              xpath: "//*[@aria-label='More actions']//button[normalize-space(.)='Delete scan']",
            })
          ).click();
          await (await byText(driver, "button", "Cancel")).click();
        } finally {
          await resizeView(driver, width, height);
        }
        // Wide again and without the inspector, every action is back in the row.
        await (await driver.findElement({ css: "[aria-label='Close details']" })).click();
        await driver.wait(
          () =>
            driver.executeScript(
              "return !!document.querySelector('.browser-actions [data-action=delete]') && !document.querySelector('.toolbar-overflow')",
            ),
          5000,
        );
      });
    });
  },
);
