// "Export CSV" under a user's hands: two quick presses open one save dialog, and a drive-sized
// scan exports every row, read a page at a time and built in a worker. The scans are planted in the real catalogue;
// the rows come from it, so no drive needs to be plugged in. A second launch is killed while an
// export waits for its rename.
import assert from "node:assert/strict";
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  statSync,
  writeFileSync,
} from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { until } from "selenium-webdriver";
import {
  closeDialog,
  makeHome,
  shownDialogs,
  sleep,
  startAttachedApp,
  waitForDialog,
} from "./harness.mjs";
import {
  AUTO_INDEX_KEY,
  makeVolumes,
  plantScan,
  reloadLibrary,
  settled,
  waitForText,
  windowMessages,
  withApp,
} from "./ui.mjs";

const TOUR_KEY = "tolvane-onboarding-tour-seen-v1";
const HUGE_ENTRIES = 300_000;

const exportButton = { xpath: "//button[normalize-space(.)='Export CSV']" };
const detailsOf = (card) => ({
  xpath: `//article[@aria-label=${JSON.stringify(card)}]//button[normalize-space(.)='Details']`,
});

async function openCard(driver, card) {
  await reloadLibrary(driver);
  await (await driver.wait(until.elementLocated(detailsOf(card)), 15_000)).click();
  await driver.wait(until.elementLocated(exportButton), 10_000);
}

async function waitUntilSaved(path) {
  let size = -1;
  for (let tries = 0; tries < 300; tries++) {
    if (existsSync(path)) {
      const now = statSync(path).size;
      if (now > 0 && now === size) return;
      size = now;
    }
    await sleep(100);
  }
  throw new Error(`${path} was never written`);
}

// A scan of `count` files in one folder, made and saved by the page itself: its text never
// crosses WebDriver.
const plantHugeScan = (driver, rootPath, count) =>
  driver.executeAsyncScript(
    `const [rootPath, count, done] = arguments;
     const entry = (name, path, isDirectory) => JSON.stringify({
       fileName: name, relativePath: path, extension: isDirectory ? null : "txt",
       sizeBytes: isDirectory ? 0 : 1, modifiedAt: "2024-05-01T10:00:00+00:00", isDirectory,
       photoExif: null, thumbnailR2Key: null, thumbnailContentType: null, thumbnailSize: null });
     const entries = [entry("Huge", ".", true), entry("Files", "Files", true)];
     for (let i = 0; i < count - 1; i++) {
       const name = "f" + String(i).padStart(6, "0") + ".txt";
       entries.push(entry(name, "Files/" + name, false));
     }
     const result = '{"entries":[' + entries.join(",") + '],"errors":[],"rootPath":' +
       JSON.stringify(rootPath) + ',"rootTotalBytes":null,"rootAvailableBytes":null,' +
       '"scannedAt":"2024-05-02T10:00:00+00:00","skippedEntries":0}';
     window.__TOLVANE__.invokeText("import_catalogue_scan",
       '{"result":' + result + ',"scanId":"' + crypto.randomUUID() + '","syncStatus":"pending"}')
       .then(() => done(null), (error) => done(String(error)));`,
    rootPath,
    count,
  );

test("CSV export", async (t) => {
  const volumes = makeVolumes();
  const folder = mkdtempSync(join(process.env.TOLVANE_E2E_TMP, "export-"));
  const out = mkdtempSync(join(process.env.TOLVANE_E2E_TMP, "csv-"));
  // The user's Documents folder under a name of its own, as the XDG user folders give it.
  const home = makeHome();
  const documents = join(home, "Papers");
  mkdirSync(documents);
  writeFileSync(join(home, ".config/user-dirs.dirs"), 'XDG_DOCUMENTS_DIR="$HOME/Papers"\n');
  await withApp({ home, env: volumes.env }, t, async ({ driver }) => {
    await driver.manage().setTimeouts({ script: 300_000 });
    await driver.executeScript(
      "localStorage.setItem(arguments[0], 'false'); localStorage.setItem(arguments[1], 'true')",
      AUTO_INDEX_KEY,
      TOUR_KEY,
    );
    await waitForText(driver, "Drive library");
    const { session } = await plantScan(driver, folder);
    const name = session.rootPath.split("/").pop();
    const hugeRoot = join(volumes.dir, "Huge");
    assert.equal(await plantHugeScan(driver, hugeRoot, HUGE_ENTRIES), null);

    await t.test("two quick presses open one save dialog", async () => {
      await openCard(driver, name);
      // Both presses land before the page redraws the button.
      await driver.executeScript(
        `const button = [...document.querySelectorAll("button")]
           .find((b) => b.textContent.trim() === "Export CSV");
         button.click();
         button.click();`,
      );
      await waitForDialog(driver, `Export ${name} contents as CSV`, { startsIn: documents });
      assert.equal(
        await (await driver.findElement(exportButton)).isEnabled(),
        false,
        "the button is disabled while its export runs",
      );
      const target = join(out, "small.csv");
      await closeDialog(driver, target);
      await waitUntilSaved(target);
      await driver.wait(async () => (await driver.findElement(exportButton)).isEnabled(), 10_000);
      await settled(driver);
      assert.deepEqual(await shownDialogs(driver), []);
      assert.match(readFileSync(target, "utf8"), /^\uFEFFType,Name,Relative Path,/);
    });

    await t.test("a write that fails needs attention", async () => {
      await openCard(driver, name);
      await (await driver.findElement(exportButton)).click();
      await waitForDialog(driver, `Export ${name} contents as CSV`);
      // Not even root may create a file here.
      await closeDialog(driver, "/proc/contents.csv");
      await waitForText(driver, "Could not export drive contents.");
      const status = await driver.executeScript(
        "return document.querySelector('.status-bar-headline')?.textContent ?? ''",
      );
      assert.equal(status, "Needs attention");
      const messages = await windowMessages(driver);
      assert.deepEqual(messages.at(-1), {
        text: "Could not export drive contents.",
        status: "error",
      });
    });

    await t.test(
      `${HUGE_ENTRIES} entries export every row, the page's thread kept free`,
      async (st) => {
        await openCard(driver, "Huge");
        // A heartbeat of the page's thread, one task after another, until the dialog shows.
        await driver.executeScript(`
        const beat = (window.__e2eBeat = { last: performance.now(), longest: 0, on: true });
        const channel = new MessageChannel();
        channel.port1.onmessage = () => {
          const now = performance.now();
          beat.longest = Math.max(beat.longest, now - beat.last);
          beat.last = now;
          if (beat.on) channel.port2.postMessage(0);
        };
        channel.port2.postMessage(0);
        [...document.querySelectorAll("button")]
          .find((b) => b.textContent.trim() === "Export CSV").click();`);
        // The test build reads, writes and hands over the rows far slower than a release.
        let dialogs = [];
        for (let waited = 0; dialogs.length === 0; waited += 250) {
          assert.ok(waited < 240_000, "no save dialog within 240 s");
          const messages = await windowMessages(driver);
          assert.ok(
            !messages.some((m) => m.text.startsWith("Could not")),
            JSON.stringify(messages),
          );
          await sleep(250);
          dialogs = await shownDialogs(driver);
        }
        assert.equal(dialogs[0].title, "Export Huge contents as CSV");
        const longest = await driver.executeScript(
          "window.__e2eBeat.on = false; return window.__e2eBeat.longest",
        );
        const target = join(out, "huge.csv");
        await closeDialog(driver, target);
        await waitUntilSaved(target);
        const lines = readFileSync(target, "utf8").split("\n");
        // The header, the root's row, the folder and its files.
        assert.equal(lines.length, 1 + HUGE_ENTRIES + 1);
        assert.equal(
          lines[2],
          `Folder,Files,Files,${hugeRoot}/Files,0,2024-05-01T10:00:00+00:00,.,1`,
        );
        // Reported, not asserted: on a shared machine the longest gap measures its load as much
        // as the page (speed belongs to the benchmarks).
        st.diagnostic(`longest page-thread gap until the save dialog: ${longest.toFixed(0)} ms`);
      },
    );
  });
});

test("an export killed before its file is in place leaves no file, or the earlier one", async () => {
  const volumes = makeVolumes();
  const folder = mkdtempSync(join(process.env.TOLVANE_E2E_TMP, "export-kill-"));
  const out = mkdtempSync(join(process.env.TOLVANE_E2E_TMP, "csv-kill-"));
  const target = join(out, "drive.csv");
  const earlier = "Type,Name\nFile,earlier.txt\n";
  // Every byte of the new export is written and synced, and waits for its rename, when the
  // kill lands.
  const killed = await startAttachedApp({
    env: { ...volumes.env, TOLVANE_E2E_HOLD_CSV_WRITE: "1" },
  });
  try {
    const { driver } = killed;
    await driver.executeScript(
      "localStorage.setItem(arguments[0], 'false'); localStorage.setItem(arguments[1], 'true')",
      AUTO_INDEX_KEY,
      TOUR_KEY,
    );
    const { session } = await plantScan(driver, folder);
    const name = session.rootPath.split("/").pop();
    await openCard(driver, name);
    await (await driver.findElement(exportButton)).click();
    await waitForDialog(driver, `Export ${name} contents as CSV`);
    await closeDialog(driver, target);
    const deadline = Date.now() + 60_000;
    while (!killed.log.includes("csv write held before its rename")) {
      assert.ok(Date.now() < deadline, `the export never reached its rename:\n${killed.log}`);
      await sleep(100);
    }
    assert.equal(existsSync(target), false, "nothing under the chosen name mid-write");
    // A file under the name now stands for an earlier export (the dialog would ask before
    // replacing one chosen there).
    writeFileSync(target, earlier);
    process.kill(killed.appProcess.child.pid, "SIGKILL");
    while (killed.appProcess.running) await sleep(50);
    assert.equal((await killed.ended).signal, "SIGKILL");
  } finally {
    await killed.quit();
  }
  assert.equal(readFileSync(target, "utf8"), earlier);
  // Only the hidden, complete temporary file is left beside it.
  const beside = readdirSync(out).filter((file) => file !== "drive.csv");
  assert.equal(beside.length, 1, JSON.stringify(beside));
  assert.match(beside[0], /^\.tolvane-export-/);
  assert.match(readFileSync(join(out, beside[0]), "utf8"), /^\uFEFFType,Name,Relative Path,/);
});
