// One scan as a user meets it: drives are folders renamed into a volumes folder under /media,
// scanned by the real walk into the real catalogue and IndexedDB, with previews made from real
// JPEGs and notifications reaching the test's notification server. One launch for all cases.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { randomUUID } from "node:crypto";
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { DesktopServices } from "./desktopServices.mjs";
import { invoke, makeHome } from "./harness.mjs";
import {
  AUTO_INDEX_KEY,
  canWriteMedia,
  makeMediaVolumes,
  rawStore,
  scanResultOf,
  settled,
  storedScanSummary,
  waitForLibrary,
  waitForWindowMessages,
  windowMessages,
  withApp,
} from "./ui.mjs";

const SCAN_MODE_KEY = "tolvane-scan-mode-v1";
const BIG_TREE_FILES = 300_000;

// A tree of empty files, 1000 to a folder: a walk long enough to stop midway.
function bigDrive(volumes, name, files) {
  const root = volumes.drive(name, {});
  const outsideRoot = join(`${volumes.dir}-out`, name);
  for (let folder = 0; folder * 1000 < files; folder++) {
    const path = join(outsideRoot, `f${folder}`);
    mkdirSync(path);
    for (let i = 0; i < 1000 && folder * 1000 + i < files; i++) {
      writeFileSync(join(path, `${i}.dat`), "");
    }
  }
  return root;
}

function makeJpeg(dir) {
  const path = join(dir, "fixture.jpg");
  execFileSync("ffmpeg", [
    ...["-hide_banner", "-loglevel", "error", "-f", "lavfi"],
    ...["-i", "testsrc2=size=96x64", "-frames:v", "1", path],
  ]);
  return readFileSync(path);
}

const byText = (driver, tag, text) =>
  driver.findElement({ xpath: `//${tag}[normalize-space(.)=${JSON.stringify(text)}]` });

// "Add drive", the drive's row, "Start Scan".
async function startScanInNewScan(driver, name) {
  await (await byText(driver, "button", "Add drive")).click();
  const row = `//*[@aria-label='New scan']//label[.//*[normalize-space(.)=${JSON.stringify(name)}]]`;
  await (await driver.findElement({ xpath: `${row}//input` })).click();
  await (await byText(driver, "button", "Start Scan")).click();
}

// "Select" on the drive's card, then "Add drive": the panel keeps that drive for "Start Scan".
async function startScanFromCard(driver, name) {
  const select = `//article[@aria-label=${JSON.stringify(name)}]//button[normalize-space(.)='Select']`;
  await (await driver.findElement({ xpath: select })).click();
  await waitForWindowMessages(driver, [`Selected ${name}. Start scan when you are ready.`]);
  await (await byText(driver, "button", "Add drive")).click();
  const row = `//*[@aria-label='New scan']//label[.//*[normalize-space(.)=${JSON.stringify(name)}]]`;
  assert.equal(await (await driver.findElement({ xpath: `${row}//input` })).isSelected(), true);
  await (await byText(driver, "button", "Start Scan")).click();
}

const headline = (driver) =>
  driver.executeScript("return document.querySelector('.status-bar-headline')?.textContent");

async function waitForHeadline(driver, text, timeout = 30_000) {
  let seen;
  await driver
    .wait(async () => (seen = await headline(driver)) === text, timeout)
    .catch(() => {
      throw new Error(`status bar headline stayed ${seen}, expected ${text}`);
    });
}

async function sessionsOf(driver) {
  const reply = await invoke(driver, "list_catalogue_scan_sessions", {});
  assert.equal(reply.ok, true, reply.error);
  return reply.value;
}

const comparedRoot = (root) => root.replace(/[/\\]+$/, "").toLowerCase();

// The three stores of the page's IndexedDB, read by the page itself.
const storeDump = async (driver) => ({
  sessions: await rawStore(driver, "getAll", "sessions"),
  results: await rawStore(driver, "getAll", "results"),
  duplicateCleanup: await rawStore(driver, "getAll", "duplicateCleanup"),
});

const messageCount = async (driver) => (await windowMessages(driver)).length;
const messagesFrom = async (driver, from) => (await windowMessages(driver)).slice(from);

// The image files under a folder: thumbnail cache files are the only images the app writes.
function imagesUnder(dir) {
  try {
    return readdirSync(dir, { recursive: true }).filter((name) =>
      /\.(jpe?g|png|webp)$/i.test(name),
    );
  } catch {
    return [];
  }
}

test("scan flow", { skip: !canWriteMedia() && "needs root to write under /media" }, async (t) => {
  const volumes = makeMediaVolumes();
  const services = new DesktopServices();
  await services.start();
  t.after(async () => {
    volumes.remove();
    await services.stop();
  });
  const home = makeHome();
  const jpeg = makeJpeg(home);
  const photoDrive = volumes.drive("PhotoDrive", {
    "Shoots/a.jpg": jpeg,
    "archive/b.jpg": jpeg,
    "Ärchiv/c.jpg": jpeg,
  });
  volumes.drive("NoMedia", { "notes/a.txt": "a" });
  volumes.drive("EmptyCard", { "._IMG_0001.JPG": "x", ".Trash-1000/files/a.txt": "x" });
  const metaDrive = volumes.drive("Meta", { "a.jpg": jpeg });
  const bigRoot = bigDrive(volumes, "Big", BIG_TREE_FILES);
  const rescanDrive = volumes.drive("Rescan", { "a.jpg": jpeg, "b/c.jpg": jpeg });

  await withApp({ home, env: volumes.env }, t, async ({ driver }) => {
    await waitForLibrary(driver);
    await (await byText(driver, "button", "Skip Tour")).click();

    await t.test("a new drive is scanned, saved and previewed in the background", async () => {
      const notes = services.events.length;
      volumes.plug("PhotoDrive");
      await waitForWindowMessages(driver, [
        "Detected PhotoDrive. Starting a local scan.",
        "Scanning metadata locally. Original files are not uploaded.",
        "PhotoDrive scanned and added to the dashboard.",
        "3 local previews ready from 3 media candidates (3 new, 0 already ready).",
      ]);
      const note = await services.waitForEvent((e) => e.event === "notify", notes);
      assert.equal(note.summary, "Tolvane previews ready");
      assert.equal(note.body, "PhotoDrive: 3 previews ready (3 new, 0 already ready).");

      const session = (await sessionsOf(driver)).find((s) => s.rootPath === photoDrive);
      assert.equal(session.syncStatus, "pending");
      const stored = (await storeDump(driver)).sessions.find((s) => s.id === session.id);
      const expectedOrder = await driver.executeScript(
        "return ['Shoots', 'archive', 'Ärchiv'].sort((a, b) => a.localeCompare(b))",
      );
      assert.deepEqual(
        {
          entries: stored.entries,
          files: stored.files,
          folders: stored.folders,
          syncStatus: stored.syncStatus,
          previewEntries: stored.previewEntries,
        },
        {
          entries: session.entries,
          files: session.entries - session.folders,
          folders: session.folders,
          syncStatus: "pending",
          previewEntries: expectedOrder,
        },
      );
      assert.match(stored.savedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);

      await waitForHeadline(driver, "Complete");
      const completeAt = Date.now();
      await waitForHeadline(driver, "Ready", 15_000);
      assert.ok(Date.now() - completeAt > 4000, "the status returned to Ready too early");
    });

    await t.test("a drive without media reports an empty preview job", async () => {
      const notes = services.events.length;
      volumes.plug("NoMedia");
      await waitForWindowMessages(driver, [
        "Detected NoMedia. Starting a local scan.",
        "NoMedia scanned and added to the dashboard.",
        "0 local previews ready from 0 media candidates (0 new, 0 already ready).",
      ]);
      const note = await services.waitForEvent(
        (e) => e.event === "notify" && e.body.startsWith("NoMedia"),
        notes,
      );
      assert.equal(note.body, "NoMedia: 0 previews ready (0 new, 0 already ready).");
    });

    await t.test(
      "a drive showing only clutter is retried, then reported, stopped or gone",
      async () => {
        const waiting = "Waiting for EmptyCard to finish mounting before saving the scan...";
        let from = await messageCount(driver);
        volumes.plug("EmptyCard");
        await waitForWindowMessages(driver, [
          "Detected EmptyCard. Starting a local scan.",
          waiting,
          "EmptyCard could not be catalogued because its contents were not readable yet. No files or folders were found beyond the drive root.",
        ]);
        const emptyCard = join(volumes.dir, "EmptyCard");
        // Out until a detection pass has missed it, so it counts as new when back.
        const replugAndWait = async () => {
          volumes.unplug("EmptyCard");
          await driver.wait(
            () =>
              driver.executeScript(
                "return !window.__TOLVANE_TEST__.windowState().mountedDrives.some((d) => d.name === 'EmptyCard')",
              ),
            20_000,
          );
          const start = await messageCount(driver);
          volumes.plug("EmptyCard");
          await driver.wait(
            async () => (await messagesFrom(driver, start)).some((m) => m.text === waiting),
            20_000,
          );
          return start;
        };
        const saved = () =>
          sessionsOf(driver).then((all) =>
            all.filter((s) => comparedRoot(s.rootPath) === comparedRoot(emptyCard)),
          );
        assert.deepEqual(await saved(), []);

        from = await replugAndWait();
        await (await byText(driver, "button", "Add drive")).click();
        await (
          await driver.findElement({
            css: "[aria-label='New scan'] button[aria-label='Stop scan']",
          })
        ).click();
        await driver.wait(async () => {
          const texts = (await messagesFrom(driver, from)).map((m) => m.text);
          return texts.includes("Scan stopped before syncing metadata.");
        }, 20_000);
        assert.ok((await messagesFrom(driver, from)).some((m) => m.text === "Stopping scan..."));
        await (
          await driver.findElement({ css: "[aria-label='New scan'] button[aria-label='Close']" })
        ).click();
        assert.deepEqual(await saved(), []);

        from = await replugAndWait();
        volumes.unplug("EmptyCard");
        await driver.wait(async () => {
          const last = (await messagesFrom(driver, from)).at(-1);
          return last?.text === "Drive disconnected. Scan stopped before saving a new catalogue.";
        }, 20_000);
        assert.equal((await messagesFrom(driver, from)).at(-1).status, "stopped");
        await waitForHeadline(driver, "Stopped");
        assert.deepEqual(await saved(), []);
      },
    );

    await t.test("a metadata-only scan started in New scan makes no previews", async () => {
      await driver.executeScript(
        "localStorage.setItem(arguments[0], 'false'); localStorage.setItem(arguments[1], 'metadataOnly')",
        AUTO_INDEX_KEY,
        SCAN_MODE_KEY,
      );
      const images = new Set(imagesUnder(join(home, ".local/share")));
      assert.ok(images.size >= 3, "the first scan's previews should be cache files");
      const from = await messageCount(driver);
      volumes.plug("Meta");
      await waitForWindowMessages(driver, [
        "Detected Meta. Auto-indexing is off; select it when you are ready.",
      ]);
      await startScanFromCard(driver, "Meta");
      await waitForWindowMessages(driver, ["Meta scanned and added to the dashboard."]);
      await settled(driver);
      const texts = (await messagesFrom(driver, from)).map((m) => m.text);
      assert.ok(!texts.some((text) => /previews/.test(text)), JSON.stringify(texts));
      const session = (await sessionsOf(driver)).find((s) => s.rootPath === metaDrive);
      const progressRow = await invoke(driver, "get_local_thumbnail_progress", {
        scanId: session.id,
      });
      assert.deepEqual(progressRow, { ok: true, value: null });
      const newImages = imagesUnder(join(home, ".local/share")).filter((f) => !images.has(f));
      assert.deepEqual(newImages, []);
    });

    await t.test("stopping a long walk from New scan saves nothing", async () => {
      const from = await messageCount(driver);
      volumes.plug("Big");
      await waitForWindowMessages(driver, [
        "Detected Big. Auto-indexing is off; select it when you are ready.",
      ]);
      // The page presses Stop at the first progress report, quicker than a WebDriver round trip.
      const stopped = await driver.executeAsyncScript(`
        const done = arguments[0];
        const find = (text) => [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === text);
        // Answers what look() finds once it finds anything, looking every 2 ms.
        const when = (look) => new Promise((resolve) => {
          const poll = setInterval(() => {
            const found = look();
            if (!found) return;
            clearInterval(poll);
            resolve(found);
          }, 2);
        });
        (async () => {
          find("Add drive").click();
          const row = await when(() => [...document.querySelectorAll("[aria-label='New scan'] label")]
            .find((label) => label.textContent.includes("Big")));
          row.querySelector("input").click();
          (await when(() => { const start = find("Start Scan"); return !start?.disabled && start; })).click();
          await when(() => window.__TOLVANE_TEST__.windowState().scanProgress);
          find("Add drive").click();
          (await when(() => document.querySelector("[aria-label='New scan'] button[aria-label='Stop scan']"))).click();
        })().then(() => done(null), (error) => done(String(error)));`);
      assert.equal(stopped, null);
      await waitForWindowMessages(driver, [
        "Stopping scan...",
        "Scan stopped before saving a new catalogue.",
      ]);
      const texts = (await messagesFrom(driver, from)).map((m) => m.text);
      assert.ok(!texts.includes("Big scanned and added to the dashboard."));
      assert.equal((await sessionsOf(driver)).filter((s) => s.rootPath === bigRoot).length, 0);
      await (
        await driver.findElement({ css: "[aria-label='New scan'] button[aria-label='Close']" })
      ).click();
    });

    await t.test(
      "a rescan takes over an earlier scan of the same root in another spelling",
      async () => {
        volumes.plug("Rescan");
        await waitForWindowMessages(driver, [
          "Detected Rescan. Auto-indexing is off; select it when you are ready.",
        ]);
        const oldId = randomUUID();
        const storeOnlyId = randomUUID();
        const real = scanResultOf(rescanDrive);
        const result = { ...real, rootPath: `${rescanDrive.replace("Rescan", "RESCAN")}/` };
        assert.equal(
          (
            await invoke(driver, "import_catalogue_scan", {
              scanId: oldId,
              result,
              syncStatus: "synced",
            })
          ).ok,
          true,
        );
        const made = await invoke(driver, "generate_local_thumbnails", {
          scanId: oldId,
          rootPath: rescanDrive,
          entries: real.entries,
          resourceMode: "complete",
        });
        assert.equal(made.ok, true, made.error);
        assert.equal(made.value.generated, 2);
        await driver.executeAsyncScript(
          `
        const [id, done] = arguments;
        const store = window.__TOLVANE_TEST__.scanStore;
        store.setDuplicateMark(id, "k-ignored", "ignored")
          .then(() => store.setDuplicateMark(id, "k-dealt", "dealt_with"))
          .then(() => done(null));`,
          oldId,
        );
        assert.equal(
          await rawStore(
            driver,
            "put",
            "sessions",
            storedScanSummary(storeOnlyId, `${rescanDrive}\\`),
          ),
          storeOnlyId,
        );
        assert.equal(
          await rawStore(driver, "put", "results", { id: storeOnlyId, result: real }),
          storeOnlyId,
        );

        await startScanInNewScan(driver, "Rescan");
        await waitForWindowMessages(driver, ["Rescan scanned and added to the dashboard."]);

        const ofRoot = (await sessionsOf(driver)).filter(
          (s) => comparedRoot(s.rootPath) === comparedRoot(rescanDrive),
        );
        assert.equal(ofRoot.length, 1);
        const newId = ofRoot[0].id;
        assert.notEqual(newId, oldId);
        const dump = await storeDump(driver);
        for (const name of ["sessions", "results", "duplicateCleanup"]) {
          const ids = dump[name].map((record) => record.id);
          assert.ok(!ids.includes(oldId) && !ids.includes(storeOnlyId), `${name}: ${ids}`);
        }
        const marks = dump.duplicateCleanup.find((record) => record.id === newId);
        assert.deepEqual(Object.keys(marks.items), ["k-ignored"]);
        assert.equal(marks.items["k-ignored"].status, "ignored");
        for (const relativePath of ["a.jpg", "b/c.jpg"]) {
          const moved = await invoke(driver, "get_local_thumbnail", {
            scanId: newId,
            relativePath,
          });
          assert.equal(moved.ok, true, moved.error);
          assert.ok(
            moved.value?.dataBase64,
            `no thumbnail row for ${relativePath} under the new scan`,
          );
        }

        // An import the catalogue refuses (a repeated path) changes no record anywhere.
        const before = { store: await storeDump(driver), catalogue: await sessionsOf(driver) };
        const broken = { ...scanResultOf(rescanDrive) };
        broken.entries = [...broken.entries, broken.entries[1]];
        const failed = await driver.executeAsyncScript(
          `const [scanId, result, done] = arguments;
         window.__TOLVANE_TEST__.scanSave
           .saveLocalScanResult(scanId, JSON.stringify(result), "pending")
           .then(() => done({ ok: true }), (error) => done({ ok: false, error: String(error) }));`,
          randomUUID(),
          broken,
        );
        assert.equal(failed.ok, false);
        assert.deepEqual(
          { store: await storeDump(driver), catalogue: await sessionsOf(driver) },
          before,
        );
      },
    );
  });
});
