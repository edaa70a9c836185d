// The top bar's search as a user meets it: scans of drives that are no longer plugged in,
// planted in the real catalogue, searched by typing into the box and opened from the panel.
// One launch: the scans are planted through the bridge, the page reloads to list them, and
// every case types on.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { Key } from "selenium-webdriver";
import { invoke, makeHome } from "./harness.mjs";
import {
  AUTO_INDEX_KEY,
  HAVE_KEYBOARD,
  makeVolumes,
  plantScan,
  recordMessages,
  reloadLibrary,
  settled,
  typeInto,
  waitForMessage,
  waitForText,
  withApp,
} from "./ui.mjs";

const STATUS = ".status-line";
const BOX = "input[type=search]";
const PANEL = "section[aria-label='Search results']";
const MISSING_SCAN_TEXT =
  "This scan is not in the fast catalogue yet. Rescan the drive to use the production catalogue.";
// Longer than the box's 180 ms wait between keys.
const PAST_THE_BOX_WAIT_MS = 400;

// A real photo of a few pixels, so the hit is what a camera would leave.
function photo(dir) {
  const path = join(dir, "photo.jpg");
  execFileSync("ffmpeg", [
    ...["-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=size=64x48"],
    ...["-frames:v", "1", "-y", path],
  ]);
  return readFileSync(path);
}

const panelFacts = (driver) =>
  driver.executeScript(
    `const panel = document.querySelector(arguments[0]);
     if (!panel) return null;
     const text = (selector) => panel.querySelector(selector)?.textContent ?? null;
     return {
       label: text(".search-results-label"),
       title: text(".search-results-title"),
       counts: text(".search-results-counts"),
       empty: text(".search-results-empty"),
       groups: [...panel.querySelectorAll(".search-results-group h3")].map((h) => h.textContent),
       rows: [...panel.querySelectorAll(".search-result")].map((row) =>
         [...row.children].slice(1).map((part) => part.innerText.replace(/\\s+/g, " ").trim()).join(" | ")),
     };`,
    PANEL,
  );

async function waitForPanel(driver, check) {
  let facts = null;
  await driver
    .wait(async () => {
      facts = await panelFacts(driver);
      return facts !== null && check(facts);
    }, 30_000)
    .catch(() => assert.fail(`the panel never matched; it shows ${JSON.stringify(facts)}`));
  return facts;
}

// Replaces the box's text by typing, as a user would.
async function typeQuery(driver, text) {
  const box = await driver.findElement({ css: BOX });
  await box.sendKeys(Key.chord(Key.CONTROL, "a"), Key.BACK_SPACE);
  if (text !== "") await box.sendKeys(text);
  return box;
}

const invocations = (driver) =>
  driver.executeScript("return performance.getEntriesByName('tolvane-search-invoked').length");

const clickResult = async (driver, name) =>
  (
    await driver.findElement({
      xpath: `//section[@aria-label='Search results']//button[.//*[@class='search-result-name' and normalize-space(.)=${JSON.stringify(name)}]]`,
    })
  ).click();

test("search", async (t) => {
  const roots = makeVolumes({
    Travel: {
      "Trips/2024/Summer/holiday.jpg": photo(process.env.TOLVANE_E2E_TMP),
      "Trips/2024/Summer/other.jpg": "x",
      "Holiday Plans/list.txt": "plans",
      "notes.txt": "n",
    },
    Archive: { "old/a.txt": "a" },
    Gone: { "holiday-gone.txt": "g" },
    "Holiday-SSD": { "misc.txt": "m" },
  });
  // The drives are not plugged in: the volumes folder is another, empty one.
  const volumes = makeVolumes();

  await withApp({ home: makeHome(), env: volumes.env }, t, async (app) => {
    const { driver } = app;
    await driver.executeScript("localStorage.setItem(arguments[0], 'false')", AUTO_INDEX_KEY);
    await waitForText(driver, "Drive library");
    const gone = await plantScan(driver, roots.paths.Gone);
    const archive = await plantScan(driver, roots.paths.Archive);
    const travel = await plantScan(driver, roots.paths.Travel);
    await plantScan(driver, roots.paths["Holiday-SSD"]);
    const tagged = await invoke(driver, "update_catalogue_scan_metadata", {
      scanId: archive.scanId,
      nickname: "Old Archive",
      notes: null,
      tags: ["Work", "HOLIDAY 2019"],
      color: null,
      clientName: null,
      workType: null,
      localEdit: true,
    });
    assert.equal(tagged.ok, true, tagged.error);
    await reloadLibrary(driver);
    await driver.wait(
      () => driver.executeScript(`return !document.querySelector(arguments[0]).disabled`, BOX),
      15_000,
    );
    await recordMessages(driver, STATUS);
    // Every value the box's aria-busy takes, from now on.
    await driver.executeScript(
      `const box = document.querySelector(arguments[0]);
       window.__e2eBusy = [];
       new MutationObserver(() => window.__e2eBusy.push(box.getAttribute("aria-busy")))
         .observe(box, { attributes: true, attributeFilter: ["aria-busy"] });`,
      BOX,
    );

    await t.test("Search", async () => {
      const hint = () =>
        driver.executeScript("return document.querySelector('.search-box kbd')?.textContent ?? ''");
      assert.equal(await hint(), "Ctrl+F");

      await typeQuery(driver, "ho");
      assert.equal(await hint(), "");
      // A timer of the page's own set after the keys, longer than the box's, fires after a wait
      // the keys started; whatever that wait set going has answered once the pings after it do.
      await driver.executeAsyncScript(
        "setTimeout(arguments[arguments.length - 1], arguments[0])",
        PAST_THE_BOX_WAIT_MS,
      );
      await settled(driver);
      assert.equal(await panelFacts(driver), null);
      assert.equal(await invocations(driver), 0);

      await (await driver.findElement({ css: BOX })).sendKeys("liday");
      const found = await waitForPanel(driver, (facts) => facts.groups.length === 3);
      assert.deepEqual(
        { ...found, rows: undefined },
        {
          label: "Search Results",
          title: "6 local matches",
          counts: "2 drives · 1 folder · 3 files",
          empty: null,
          groups: ["Drives 2", "Folders 1", "Files 3"],
          rows: undefined,
        },
      );
      const photoSize = travel.result.entries.find((e) => e.fileName === "holiday.jpg").sizeBytes;
      // Each row: name and path | drive or match context | kind or size. Drives come in the
      // library's order (scans saved within one second tie on their time).
      const listed = await driver.executeScript(
        "return window.__TOLVANE_TEST__.windowState().savedScans.map((s) => s.rootPath)",
      );
      const drives = {
        [roots.paths.Archive]: `Old Archive ${roots.paths.Archive} | Tag · holiday 2019 | Drive`,
        [roots.paths["Holiday-SSD"]]:
          `Holiday-SSD ${roots.paths["Holiday-SSD"]} | Drive name | Drive`,
      };
      assert.deepEqual(
        found.rows.slice(0, 2),
        listed.filter((root) => root in drives).map((root) => drives[root]),
      );
      const [prefixes, rest] = [found.rows.slice(3, 5), [found.rows[2], found.rows[5]]];
      assert.deepEqual(rest, [
        "Holiday Plans Holiday Plans | Travel | Folder",
        "list.txt Holiday Plans/list.txt | Travel | 5 B",
      ]);
      // Two name prefixes: the newer scan first, or by depth when both were saved in one second.
      assert.deepEqual(prefixes.sort(), [
        "holiday-gone.txt holiday-gone.txt | Gone | 1 B",
        `holiday.jpg Trips/2024/Summer/holiday.jpg | Travel | ${(photoSize / 1000).toFixed(1)} KB`,
      ]);
      assert.equal(await invocations(driver), 1);
      const busy = await driver.executeScript("return window.__e2eBusy");
      assert.deepEqual(busy, ["true", null]);

      // The next query's search runs with the earlier outcome on show: the panel is busy too.
      await driver.executeScript(
        `const panel = document.querySelector(arguments[0]);
         window.__e2ePanelBusy = [];
         new MutationObserver(() => window.__e2ePanelBusy.push(panel.getAttribute("aria-busy")))
           .observe(panel, { attributes: true, attributeFilter: ["aria-busy"] });`,
        PANEL,
      );
      await (await driver.findElement({ css: BOX })).sendKeys("s");
      await waitForPanel(driver, (facts) => facts.title === "0 local matches");
      assert.deepEqual(await driver.executeScript("return window.__e2ePanelBusy"), ["true", null]);

      await typeQuery(driver, "zzqx");
      const none = await waitForPanel(driver, (facts) => facts.empty !== null);
      assert.equal(none.title, "0 local matches");
      assert.equal(none.counts, "Results across indexed drives on this computer.");
      assert.equal(
        none.empty,
        "No local matches for \u201czzqx\u201d. Try a file name, folder, tag, or drive name.",
      );

      await typeQuery(driver, "");
      await driver.wait(async () => (await panelFacts(driver)) === null, 10_000);
      assert.equal(await hint(), "Ctrl+F");
    });

    await t.test(
      "Ctrl+F focuses the box and selects its text",
      { skip: !HAVE_KEYBOARD },
      async () => {
        await typeQuery(driver, "summer");
        await driver.executeScript("document.activeElement.blur()");
        typeInto("Tolvane", "ctrl+f");
        await driver.wait(
          () =>
            driver.executeScript(`const box = document.activeElement;
            return box?.type === "search" && box.selectionStart === 0 && box.selectionEnd === 6`),
          15_000,
        );
        await typeQuery(driver, "");
      },
    );

    await t.test("Opening hits", async () => {
      await typeQuery(driver, "holiday.jpg");
      await waitForPanel(driver, (facts) => facts.rows.some((row) => row.includes("holiday.jpg")));
      await clickResult(driver, "holiday.jpg");
      await waitForMessage(driver, "Loaded holiday.jpg from Travel.");
      await driver.wait(async () => (await panelFacts(driver)) === null, 10_000);
      const shown = await driver.executeScript(
        `
        const selected = document.querySelector("[data-browser-row][aria-selected=true]");
        return {
          table: !!document.querySelector(".browser-table"),
          selected: selected?.getAttribute("data-path") ?? null,
          rows: [...document.querySelectorAll("[data-browser-row] .browser-name")].map((n) => n.textContent),
          box: document.querySelector(arguments[0]).value,
          back: [...document.querySelectorAll("[role=toolbar] button")]
            .find((b) => b.textContent === "Back")?.title ?? null,
        };`,
        BOX,
      );
      assert.deepEqual(shown, {
        table: true,
        selected: "Trips/2024/Summer/holiday.jpg",
        rows: ["holiday.jpg", "other.jpg"],
        box: "",
        back: "Back to All Drives",
      });
      await (
        await driver.findElement({
          xpath: "//*[@role='toolbar']//button[normalize-space(.)='Back']",
        })
      ).click();
      await waitForMessage(
        driver,
        "Showing all saved drives. Select a drive to browse it locally.",
      );
      await waitForText(driver, "Drive library");

      // A drive hit opens the scan as its card does.
      await typeQuery(driver, "old archive");
      await waitForPanel(driver, (facts) => facts.groups.includes("Drives 1"));
      await clickResult(driver, "Old Archive");
      await waitForMessage(driver, "Loaded Old Archive from drive details search.");
      await driver.wait(async () => (await panelFacts(driver)) === null, 10_000);

      // A scan deleted since the search answered: the browser's message, and the panel stays.
      await typeQuery(driver, "holiday-gone");
      await waitForPanel(driver, (facts) => facts.rows.length === 1);
      const deleted = await invoke(driver, "delete_catalogue_scan", { scanId: gone.scanId });
      assert.equal(deleted.ok, true, deleted.error);
      await clickResult(driver, "holiday-gone.txt");
      await waitForMessage(driver, MISSING_SCAN_TEXT);
      const kept = await panelFacts(driver);
      assert.equal(kept?.title, "1 local matches");
    });
  });
});
