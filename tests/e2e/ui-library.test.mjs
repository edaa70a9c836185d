// The drive library as a user meets it: drives are folders in a fresh volumes folder under
// /media (so the page reads them as volume roots), entering and leaving by one rename each.
// Launches share one HOME: the first meets the empty library and plants scans (reloading for
// the start-up's lines), the next click through the library.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { randomUUID } from "node:crypto";
import { mkdirSync, mkdtempSync, renameSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { closeDialog, invoke, makeHome, waitForDialog } from "./harness.mjs";
import {
  AUTO_INDEX_KEY,
  canWriteMedia,
  makeMediaVolumes,
  plantScan,
  recordMessages,
  settled,
  waitForLibrary,
  waitForLocalStorageOnDisk,
  waitForMessage,
  waitForText,
  waitForWindowMessages,
  withApp,
} from "./ui.mjs";

const SHOW_LOCAL_KEY = "tolvane-show-local-scans-v1";
const STATUS = ".status-line";
const CHOOSE_LINE = "Choose a drive or folder to start a local scan.";

const byText = (driver, tag, text) =>
  driver.findElement({
    xpath: `//${tag}[normalize-space(.)=${JSON.stringify(text)}]`,
  });

const cardButton = (driver, card, text) =>
  driver.findElement({
    xpath: `//article[@aria-label=${JSON.stringify(card)}]//button[normalize-space(.)=${JSON.stringify(text)}]`,
  });

// Runs `body` (a function text over `store`) in one transaction of the interface's own store.
const inScanStore = (driver, mode, body, ...args) =>
  driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const args = [...arguments].slice(0, -1);
     const open = indexedDB.open("vorlan-scanner", 2);
     open.onupgradeneeded = () => {
       for (const name of ["sessions", "results", "duplicateCleanup"]) {
         if (!open.result.objectStoreNames.contains(name)) {
           open.result.createObjectStore(name, { keyPath: "id" });
         }
       }
     };
     open.onerror = () => done({ error: String(open.error) });
     open.onsuccess = () => {
       const db = open.result;
       const tx = db.transaction("sessions", ${JSON.stringify(mode)});
       const answer = (${body})(tx.objectStore("sessions"), ...args);
       tx.oncomplete = () => { db.close(); done({ value: answer.result ?? null }); };
       tx.onerror = () => done({ error: String(tx.error) });
     };`,
    ...args,
  );

// A summary as the interface's store kept it before the catalogue existed.
const storedSummary = (id, rootPath, entries, syncStatus = "pending") => ({
  id,
  rootPath,
  scannedAt: "2024-05-01T10:00:00+00:00",
  savedAt: "2024-05-01T10:00:00+00:00",
  entries,
  files: Math.max(entries - 1, 0),
  folders: 1,
  previewEntries: [],
  skippedEntries: 0,
  errors: 0,
  totalBytes: null,
  availableBytes: null,
  syncStatus,
});

const statusLine = (driver) =>
  driver.executeScript(`return document.querySelector(${JSON.stringify(STATUS)})?.textContent`);

// A reload runs the start-up again; its line stays while nothing else speaks.
async function reloadLibrary(driver, line) {
  await driver.navigate().refresh();
  await waitForLibrary(driver);
  await waitForText(driver, line);
  assert.equal(await statusLine(driver), line);
}

const groupCards = (driver) =>
  driver.executeScript(`
    const names = (label) => [...document.querySelectorAll(
      "section[aria-label='" + label + "'] article")].map((a) => a.getAttribute("aria-label"));
    return { connected: names("Connected"), disconnected: names("Disconnected") };`);

test(
  "drive library",
  { skip: !canWriteMedia() && "needs root to write under /media" },
  async (t) => {
    const volumes = makeMediaVolumes();
    const home = makeHome();
    const folder = mkdtempSync(join(process.env.TOLVANE_E2E_TMP, "folder-"));
    writeFileSync(join(folder, "b.txt"), "b");
    const chosenFolder = join(process.env.TOLVANE_E2E_TMP, `Auswahl ü ${randomUUID().slice(0, 8)}`);
    mkdirSync(chosenFolder);
    t.after(() => volumes.remove());
    volumes.drive("Alpha", { "Shoots/a.jpg": "a" });
    volumes.drive("Bravo");
    volumes.drive("PhotoDrive", { "Raw/p.txt": "p" });

    await t.test("an empty library, legacy summaries and an interrupted sync", () =>
      withApp({ home, env: volumes.env }, t, async ({ driver }) => {
        await driver.executeScript("localStorage.setItem(arguments[0], 'false')", AUTO_INDEX_KEY);
        await waitForLibrary(driver);
        // A first start lays the welcome tour over the library: out of the way of the pointer.
        await (await byText(driver, "button", "Skip Tour")).click();
        await waitForText(driver, "No drives logged yet");
        await waitForText(
          driver,
          "Connect a drive or choose a folder to start building your local catalogue.",
        );
        await (await byText(driver, "button", "Open Scan Setup")).click();
        await driver.findElement({
          css: "[role=dialog][aria-label='New scan']",
        });
        await waitForText(driver, "No mounted drives detected yet.");
        assert.equal(await (await byText(driver, "button", "Start Scan")).isEnabled(), false);

        // With the catalogue empty, the store's summaries of more than one entry are counted.
        const folderScanId = randomUUID();
        const legacy = [
          storedSummary(folderScanId, folder, 3, "syncing"),
          storedSummary(randomUUID(), "/old/Two", 2),
          storedSummary(randomUUID(), "/old/Root only", 1),
        ];
        assert.deepEqual(
          await inScanStore(
            driver,
            "readwrite",
            "(store, rows) => rows.map((r) => store.put(r))[0]",
            legacy,
          ),
          { value: folderScanId },
        );
        await reloadLibrary(
          driver,
          "2 legacy local scans were found. For the fast production catalogue, rescan connected drives.",
        );

        // An upload an ended process left "syncing" is interrupted at the next start, in the
        // catalogue and in the store's summary; the legacy count is not taken beside it.
        await plantScan(driver, folder, {
          scanId: folderScanId,
          syncStatus: "syncing",
        });
        await reloadLibrary(
          driver,
          "A previous cloud sync was interrupted. Click the cloud icon to resume it.",
        );
        const saved = await invoke(driver, "list_catalogue_scan_sessions", {});
        assert.deepEqual(
          saved.value.map((s) => [s.id, s.syncStatus]),
          [[folderScanId, "interrupted"]],
        );
        assert.deepEqual(
          await inScanStore(driver, "readonly", "(store, id) => store.get(id)", folderScanId),
          {
            value: {
              ...legacy[0],
              syncStatus: "interrupted",
              cloudDriveId: null,
              cloudScanId: null,
              cloudSyncedAt: null,
            },
          },
        );

        volumes.plug("Alpha");
        volumes.plug("Bravo");
        await plantScan(driver, join(volumes.dir, "Alpha"));
        await waitForLocalStorageOnDisk(home, AUTO_INDEX_KEY, "false");
      }),
    );

    await t.test("saved scans, mounted drives, selection, sort and eject", () =>
      withApp({ home, env: volumes.env }, t, async ({ driver }) => {
        await recordMessages(driver, STATUS);
        await waitForLibrary(driver);
        await waitForMessage(
          driver,
          "Detected Bravo. Auto-indexing is off; select it when you are ready.",
        );
        await waitForText(
          driver,
          "No catalogue saved yet. Select this drive to choose what Tolvane should scan.",
        );
        // A folder on this computer is there as long as it is: connected, as its rescan has it.
        const folderName = folder.split("/").pop();
        assert.deepEqual(await groupCards(driver), {
          connected: ["Alpha", folderName, "Bravo"],
          disconnected: [],
        });
        const connectedDrives = async () =>
          (await groupCards(driver)).connected.filter((name) => name !== folderName);

        await (await cardButton(driver, "Bravo", "Select")).click();
        await waitForMessage(driver, "Selected Bravo. Start scan when you are ready.");
        await (await cardButton(driver, "Bravo", "Select")).click();
        await waitForMessage(driver, "Drive selection cleared.");

        const sort = await driver.findElement({ css: ".sort-menu-button" });
        assert.equal(await sort.getAttribute("title"), "Sort: Name, ascending");
        await sort.click();
        await driver.findElement({ css: "[role=menu]" });
        await driver.executeScript(
          "document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))",
        );
        await driver.wait(
          async () => (await driver.findElements({ css: "[role=menu]" })).length === 0,
          5000,
        );
        await sort.click();
        await (await byText(driver, "button", "Show local scans")).click();
        assert.equal((await driver.findElements({ css: "[role=menu]" })).length, 0);
        await waitForLocalStorageOnDisk(home, SHOW_LOCAL_KEY, "false");

        // The folder chooser is GTK's own dialog, closed with its own buttons.
        await (await byText(driver, "button", "Add drive")).click();
        await waitForMessage(driver, CHOOSE_LINE);
        const selectedRows = () =>
          driver.findElements({
            xpath: "//label[.//span[normalize-space(.)='Selected folder']]",
          });
        const chooseFolder = async (startsIn) => {
          await (await byText(driver, "button", "choose a folder")).click();
          return waitForDialog(driver, "Choose a folder to catalogue", {
            startsIn,
          });
        };
        await chooseFolder();
        await closeDialog(driver, null);
        await settled(driver);
        assert.equal((await selectedRows()).length, 0);
        assert.equal(await statusLine(driver), CHOOSE_LINE);
        assert.equal(await (await byText(driver, "button", "Start Scan")).isEnabled(), false);

        await chooseFolder();
        await closeDialog(driver, chosenFolder);
        await waitForMessage(driver, "Folder selected. Start scan when you are ready.");
        const [row] = await selectedRows();
        assert.equal(await (await row.findElement({ css: "input" })).isSelected(), true);
        assert.equal(
          await (await row.findElement({ css: ".scan-setup-row-path" })).getText(),
          chosenFolder,
        );
        assert.equal(await (await byText(driver, "button", "Start Scan")).isEnabled(), true);
        // The chooser starts in the selected folder; cancelling it keeps the selection.
        await chooseFolder(chosenFolder);
        await closeDialog(driver, null);
        await settled(driver);
        assert.equal((await selectedRows()).length, 1);
        assert.equal(await statusLine(driver), "Folder selected. Start scan when you are ready.");

        await (await row.findElement({ css: "input" })).click();
        await driver.wait(
          async () =>
            (await statusLine(driver)) === CHOOSE_LINE && (await selectedRows()).length === 0,
          5000,
          "the selected folder's row did not cancel the selection",
        );
        await (
          await driver.findElement({
            css: "[aria-label='New scan'] button[aria-label=Close]",
          })
        ).click();

        await (await cardButton(driver, "Bravo", "Disconnect Drive")).click();
        await waitForMessage(driver, "Ejecting Bravo...");
        await waitForMessage(driver, "Only external volumes can be ejected from tolvane.");
        assert.deepEqual(await connectedDrives(), ["Alpha", "Bravo"]);

        await driver.executeScript("localStorage.setItem(arguments[0], 'true')", AUTO_INDEX_KEY);
        volumes.plug("PhotoDrive");
        await waitForMessage(driver, "Detected PhotoDrive. Starting a local scan.");
        await waitForText(driver, "Scanning folder summary...");
        // The status bar shows the preview job's line over it: read what the window set.
        await waitForWindowMessages(driver, ["PhotoDrive scanned and added to the dashboard."]);
        await driver.wait(
          async () => (await connectedDrives()).join() === "Alpha,PhotoDrive,Bravo",
          10_000,
        );
        assert.equal(
          (
            await driver.findElements({
              xpath: "//*[text()='Scanning folder summary...']",
            })
          ).length,
          0,
        );

        volumes.unplug("Alpha");
        await driver.wait(
          async () => !(await groupCards(driver)).connected.includes("Alpha"),
          10_000,
        );
        volumes.plug("Alpha");
        await waitForMessage(driver, "Detected Alpha. Existing catalogue is ready to browse.");

        // The selected drive leaves while another drive's automatic scan waits for contents:
        // that scan goes on. Its card never shows the scan before it.
        const last = (await driver.executeScript("return window.__TOLVANE_TEST__.windowState()"))
          .scanProgress;
        const lastCounts = `${last.folders} folders, ${last.files} files discovered`;
        volumes.drive("Charlie", {});
        await (await cardButton(driver, "Bravo", "Select")).click();
        await waitForMessage(driver, "Selected Bravo. Start scan when you are ready.");
        await driver.executeScript(`
          const seen = (window.__e2eCharlieCard = []);
          new MutationObserver(() => {
            const text = document.querySelector(
              "article[aria-label=Charlie] .drive-card-progress")?.textContent;
            if (text && seen[seen.length - 1] !== text) seen.push(text);
          }).observe(document.body, { subtree: true, childList: true, characterData: true });`);
        volumes.plug("Charlie");
        await waitForMessage(driver, "Detected Charlie. Starting a local scan.");
        await waitForMessage(
          driver,
          "Waiting for Charlie to finish mounting before saving the scan...",
        );
        volumes.unplug("Bravo");
        await driver.wait(
          async () => !(await groupCards(driver)).connected.includes("Bravo"),
          10_000,
        );
        writeFileSync(join(volumes.dir, "Charlie", "c.txt"), "c");
        const messages = await waitForWindowMessages(driver, [
          "Charlie scanned and added to the dashboard.",
        ]);
        assert.ok(
          !messages.some(
            ({ text }) =>
              text === "Drive disconnected. Scan stopped before saving a new catalogue.",
          ),
        );
        const card = await driver.executeScript("return window.__e2eCharlieCard");
        assert.ok(card.length > 0);
        assert.ok(!card.includes(lastCounts), `Charlie's card showed ${lastCounts}: ${card}`);
      }),
    );

    await t.test("the sort menu's local-scan switch outlives a launch; a folder on a drive", () =>
      withApp({ home, env: volumes.env }, t, async ({ driver }) => {
        await waitForLibrary(driver);
        await (await driver.findElement({ css: ".sort-menu-button" })).click();
        const item = await byText(driver, "button", "Show local scans");
        assert.equal(await item.getAttribute("aria-checked"), "false");

        // A folder of a plugged drive is connected; moved away on it, its rescan says so.
        await plantScan(driver, join(volumes.dir, "Alpha", "Shoots"));
        await driver.navigate().refresh();
        await waitForLibrary(driver);
        await recordMessages(driver, STATUS);
        await driver.wait(
          async () => (await groupCards(driver)).connected.includes("Shoots"),
          10_000,
        );
        renameSync(join(volumes.dir, "Alpha", "Shoots"), join(volumes.dir, "Alpha", "Moved"));
        await (await cardButton(driver, "Shoots", "Rescan")).click();
        const lines = await waitForMessage(driver, "Selected folder does not exist.");
        assert.ok(
          !lines.includes("Drive disconnected. Scan stopped before saving a new catalogue."),
          JSON.stringify(lines),
        );
        assert.ok((await groupCards(driver)).connected.includes("Shoots"));
      }),
    );
  },
);

// A tmpfs mount needs root; under CI, where it is root, the test must run.
const canMount = process.getuid?.() === 0;

test(
  "a full disk under the catalogue is named beside the page's sentence",
  { skip: !canMount && !process.env.CI && "needs root to mount a tmpfs" },
  async (t) => {
    const home = makeHome();
    const data = join(home, ".local/share/com.vorlan.tolvane");
    mkdirSync(data, { recursive: true });
    execFileSync("mount", ["-t", "tmpfs", "-o", "size=1m", "tolvane-e2e", data]);
    t.after(() => execFileSync("umount", [data]));
    await withApp({ home }, t, async ({ driver }) => {
      await waitForText(driver, "Drive library");
      // Filled to its last byte while the app runs: the next listing cannot open the catalogue.
      execFileSync("sh", ["-c", 'cat /dev/zero > "$1/filler" 2>/dev/null; true', "sh", data]);
      await driver.navigate().refresh();
      await waitForText(
        driver,
        "Could not load previous scans: the disk that holds the catalogue is full.",
      );
    });
  },
);
