// The thumbnail phase of a manual sync from a drive tile, against the workspace stand-in: packs
// and their retries, reuse on the next sync, the manifest and the status, pausing and the
// status-bar glyph, cancelling, and failures. Real catalogue, real thumbnails, real reads.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { invoke, makeHome, WAIT_TIMEOUT_MS, sleep } from "./harness.mjs";
import { DesktopServices, GLYPH } from "./desktopServices.mjs";
import {
  AUTO_INDEX_KEY,
  jpegFixture,
  makeVolumes,
  plantScan,
  waitForText,
  windowMessages,
  withApp,
} from "./ui.mjs";

const THUMBNAILS_KEY = "tolvane-cloud-thumbnails";
const SYNC_WAIT_MS = 30_000;
const OCTETS = "application/octet-stream";
const NDJSON = "application/x-ndjson";
const CANCELLED_AFTER_COMPLETE =
  "Sync cancelled. Local scan is still available. Its cloud metadata was already complete and stays.";

/** A drive folder outside the volumes folder: nothing indexes it on its own. */
function makeDrive(name, files) {
  const base = mkdtempSync(join(process.env.TOLVANE_E2E_TMP, "drive-"));
  const root = join(base, name);
  for (const [relative, contents] of Object.entries(files)) {
    mkdirSync(join(root, relative, ".."), { recursive: true });
    writeFileSync(join(root, relative), contents);
  }
  return root;
}

const emptyVolumes = () => mkdtempSync(join(process.env.TOLVANE_E2E_TMP, "volumes-"));

async function signIn(driver, userId = "user-1") {
  await driver.executeAsyncScript(
    `const [id, done] = arguments;
     window.__TOLVANE_TEST__.signIn(id).then(() => done(null), (e) => done(String(e)));`,
    userId,
  );
}

/** Saves the drive as a scan with its thumbnails made ("complete"); answers the scan. */
async function savedScanWithThumbnails(driver, root) {
  const scan = await plantScan(driver, root);
  // Started in the page and polled: a long batch outlasts one WebDriver command.
  await driver.executeScript(
    `const [scanId, rootPath, entries] = arguments;
     window.__thumbnailsMade = undefined;
     window.__TOLVANE_TEST__.commands
       .generateLocalThumbnails({ scanId, rootPath, entries, resourceMode: "complete" })
       .then((value) => (window.__thumbnailsMade = { ok: true, value }),
             (error) => (window.__thumbnailsMade = { ok: false, error: String(error) }));`,
    scan.scanId,
    root,
    scan.result.entries,
  );
  let made;
  await driver.wait(
    async () => (made = await driver.executeScript("return window.__thumbnailsMade")),
    300_000,
  );
  assert.equal(made.ok, true, made.error);
  return scan;
}

/** What the native side answers for the scan's candidates: path -> cloud-size bytes. */
async function cloudThumbnails(driver, scan, root) {
  const entries = scan.result.entries.filter((e) => !e.isDirectory);
  const reply = await invoke(driver, "get_cloud_upload_thumbnails", {
    scanId: scan.scanId,
    rootPath: root,
    entries,
    generateMissing: false,
  });
  assert.equal(reply.ok, true, reply.error);
  return new Map(
    reply.value.map((item) => [
      item.relativePath,
      Buffer.from(item.thumbnail.dataBase64, "base64"),
    ]),
  );
}

async function openLibrary(driver) {
  await driver.executeScript(
    "localStorage.setItem(arguments[0], 'false'); localStorage.setItem(arguments[1], 'true')",
    AUTO_INDEX_KEY,
    THUMBNAILS_KEY,
  );
  await signIn(driver);
  await driver.navigate().refresh();
  await waitForText(driver, "Drive library");
}

async function clickTile(driver, name) {
  const label = `Sync ${name} to cloud`;
  const find = `const b = document.querySelector("button[aria-label='" + arguments[0] + "']");`;
  await driver.wait(
    () => driver.executeScript(`${find} return !!b && !b.disabled;`, label),
    WAIT_TIMEOUT_MS,
    `no enabled button ${label}`,
  );
  await driver.executeScript(`${find} b.click();`, label);
}

const syncState = (driver) =>
  driver.executeScript("return window.__TOLVANE_TEST__.windowState().cloudSync");

const syncRuns = (driver) => driver.executeScript("return window.__TOLVANE_TEST__.syncRuns()");
/** A point in the window's log of sync starts and ends, taken before a sync is asked for. */
const syncMark = async (driver) => (await syncRuns(driver)).length;

/** Waits until a sync of `scanId` that started after `mark` has ended; answers its stored status. */
async function waitForSyncEnd(driver, scanId, mark) {
  let runs = [];
  await driver
    .wait(async () => {
      runs = (await syncRuns(driver)).slice(mark).filter((r) => r.scanId === scanId);
      return runs.some((r) => r.event === "ended");
    }, SYNC_WAIT_MS)
    .catch(async () => {
      const seen = (await windowMessages(driver)).slice(-6).map((m) => m.text);
      throw new Error(
        `${runs.length ? "the sync never ended" : "the sync never started"}; messages ${JSON.stringify(seen)}`,
      );
    });
  const sessions = await invoke(driver, "list_catalogue_scan_sessions", {});
  return sessions.value.find((s) => s.id === scanId).syncStatus;
}

async function requestsFrom(app, from) {
  const { requests } = await app.workspace.control("state");
  return requests.slice(from);
}
const requestCount = async (app) => (await app.workspace.control("state")).requests.length;
const calls = (requests, path) =>
  requests.filter((r) => r.type === "function" && (path === undefined || r.path === path));

/** Syncs the drive from its tile; answers how it ended and the requests it made. */
async function syncTile(app, name, scan) {
  const start = await requestCount(app);
  const mark = await syncMark(app.driver);
  await clickTile(app.driver, name);
  const status = await waitForSyncEnd(app.driver, scan.scanId, mark);
  return { status, requests: await requestsFrom(app, start) };
}

const thumbnailSync = (requests) => calls(requests, "scans:completeThumbnailSync")[0]?.args[0];

async function waitForHeld(app) {
  for (const started = Date.now(); Date.now() - started < WAIT_TIMEOUT_MS;) {
    const { held } = await app.workspace.control("state");
    if (held.some((h) => h.waiting > 0)) return;
    await sleep(50);
  }
  throw new Error("no request was held");
}

const cacheFiles = (home) => {
  try {
    return new Set(readdirSync(join(home, ".local/share/com.vorlan.tolvane/thumbnails/v1")));
  } catch {
    return new Set();
  }
};

async function lastMessage(driver, start) {
  const messages = await windowMessages(driver);
  return messages.filter((m) => m.text.startsWith(start)).at(-1)?.text;
}

test("thumbnails go up in packs and come back as the same bytes", async (t) => {
  const home = makeHome();
  const picture = (n) => jpegFixture(home, "320x240", n);
  const files = {
    "a.jpg": picture(1),
    "b.jpg": picture(2),
    "sub/c.jpg": picture(3),
    "sub/d.jpg": picture(4),
    "e.jpg": picture(5),
    "broken.jpg": Buffer.from("not a picture"),
    "notes.txt": "some notes\n",
  };
  const root = makeDrive("Photos", files);
  await withApp(
    { home, env: { TOLVANE_VOLUMES_DIR: emptyVolumes() }, workspace: true },
    t,
    async (app) => {
      const { driver } = app;
      const scan = await savedScanWithThumbnails(driver, root);
      const local = await cloudThumbnails(driver, scan, root);
      const otherRoot = makeDrive("Other", files);
      const other = await savedScanWithThumbnails(driver, otherRoot);
      const fresh = await savedScanWithThumbnails(driver, makeDrive("Fresh", files));
      assert.ok(local.size >= 5 && !local.has("broken.jpg"), JSON.stringify([...local.keys()]));
      await openLibrary(driver);

      await t.test("a first sync: one pack retried twice, its items, the manifest", async () => {
        const from = await requestCount(app);
        await app.workspace.control("fault", { uploadStatuses: [503, 503] });
        const mark = await syncMark(driver);
        await clickTile(driver, "Photos");
        assert.equal(await waitForSyncEnd(driver, scan.scanId, mark), "synced");
        const requests = await requestsFrom(app, from);

        const uploads = requests.filter((r) => r.type === "upload");
        const packs = uploads.filter((u) => u.contentType === OCTETS);
        assert.deepEqual(
          packs.map((u) => [u.method, u.authorization, u.status]),
          [
            ["PUT", false, 503],
            ["PUT", false, 503],
            ["PUT", false, 200],
          ],
        );
        assert.equal(new Set(packs.map((u) => u.sha256)).size, 1);
        // Neither body type is a simple one, and each address differs: WebKit asks before the
        // first PUT to each address.
        const addresses = [...new Set(uploads.map((u) => u.path))];
        const preflights = requests.filter(
          (r) => r.type === "preflight" && addresses.includes(r.path),
        );
        assert.deepEqual(
          preflights.map((p) => p.path),
          addresses,
        );
        for (const address of addresses) {
          const asked = requests.findIndex((r) => r.type === "preflight" && r.path === address);
          const put = requests.findIndex((r) => r.type === "upload" && r.path === address);
          assert.ok(asked < put, `${address}: preflight ${asked}, PUT ${put}`);
        }
        assert.match(packs[0].r2Key, /thumb-pack-00001\.bin$/);
        const progress = await lastMessage(driver, "Cloud thumbnails: processed ");
        assert.match(progress, /, 2 retries/);

        const [attach] = calls(requests, "files:attachR2ThumbnailBatch");
        const items = attach.args[0].items;
        assert.deepEqual(
          items.map((i) => i.path),
          [...local.keys()],
        );
        for (const item of items) {
          assert.deepEqual(Object.keys(item), [
            "contentType",
            "format",
            "path",
            "pathHash",
            "r2Key",
            "size",
            "type",
          ]);
          const key = item.r2Key.split("/").map(encodeURIComponent).join("/");
          const served = await fetch(`${app.workspace.url}/host/${key}`);
          assert.equal(served.status, 200, item.r2Key);
          assert.deepEqual(Buffer.from(await served.arrayBuffer()), local.get(item.path));
        }

        const manifests = uploads.filter((u) => u.contentType === NDJSON);
        assert.equal(manifests.length, 1);
        const manifestKey = manifests[0].r2Key;
        const text = await (await fetch(`${app.workspace.url}/host/${manifestKey}`)).text();
        assert.equal(text, items.map((i) => JSON.stringify(i)).join("\n"));
        assert.ok(!text.endsWith("\n"));

        const [status] = calls(requests, "scans:completeThumbnailSync");
        const packSize = packs[2].size;
        assert.deepEqual(status.args[0], {
          count: items.length,
          format: "jpg",
          manifestR2Key: manifestKey,
          scanId: attach.args[0].scanId,
          sizeBytes: packSize,
          status: "partial",
        });
        const order = [
          "scans:complete",
          "files:reusableR2ThumbnailsForPaths",
          "r2:createThumbnailPackUploadUrl",
          "files:attachR2ThumbnailBatch",
          "r2:createThumbnailManifestUploadUrl",
          "scans:completeThumbnailSync",
          "scanner:cleanupReplacedScanFilesBatch",
        ];
        const paths = calls(requests).map((c) => c.path);
        const at = order.map((path) => paths.indexOf(path));
        assert.deepEqual(
          [...at].sort((a, b) => a - b),
          at,
          JSON.stringify(paths),
        );
        assert.ok(at.every((i) => i >= 0));
        const final = (await windowMessages(driver)).at(-1).text;
        assert.ok(final.endsWith(" Synced to Cloud Add-on."), final);
      });

      await t.test("a second sync reuses every thumbnail and uploads no pack", async () => {
        const from = await requestCount(app);
        const mark = await syncMark(driver);
        await clickTile(driver, "Photos");
        assert.equal(await waitForSyncEnd(driver, scan.scanId, mark), "synced");
        const requests = await requestsFrom(app, from);
        assert.deepEqual(calls(requests, "r2:createThumbnailPackUploadUrl"), []);
        const uploads = requests.filter((r) => r.type === "upload");
        assert.deepEqual(
          uploads.map((u) => u.contentType),
          [NDJSON],
        );
        const reused = calls(requests, "files:reusableR2ThumbnailsForPaths");
        assert.equal(reused.length, 1);
        const [status] = calls(requests, "scans:completeThumbnailSync");
        const text = await (await fetch(`${app.workspace.url}/host/${uploads[0].r2Key}`)).text();
        const items = text.split("\n").map((line) => JSON.parse(line));
        assert.equal(items.length, local.size);
        assert.equal(status.args[0].count, local.size);
        assert.equal(
          status.args[0].sizeBytes,
          items.reduce((sum, i) => sum + i.size, 0),
        );
      });

      await t.test("attaching fails: the sync fails, no status, no clean-up", async () => {
        // Another drive: nothing of it is held yet, so nothing is reused.
        const from = await requestCount(app);
        await app.workspace.control("fault", {
          function: {
            path: "files:attachR2ThumbnailBatch",
            errorMessage: "Attach refused.",
          },
        });
        const mark = await syncMark(driver);
        await clickTile(driver, "Other");
        assert.equal(await waitForSyncEnd(driver, other.scanId, mark), "failed");
        assert.equal((await windowMessages(driver)).at(-1).text, "Attach refused.");
        const requests = await requestsFrom(app, from);
        const paths = calls(requests).map((c) => c.path);
        assert.ok(!paths.includes("scans:completeThumbnailSync"), JSON.stringify(paths));
        assert.ok(!paths.includes("scanner:cleanupReplacedScanFilesBatch"));
        assert.ok(!paths.includes("scanner:markScanFailed"));
      });

      await t.test("a manifest answered 500 fails the sync with its status", async () => {
        const from = await requestCount(app);
        // Every thumbnail of Photos is reused: the manifest is the one upload.
        await app.workspace.control("fault", { uploadStatuses: [500] });
        const mark = await syncMark(driver);
        await clickTile(driver, "Photos");
        assert.equal(await waitForSyncEnd(driver, scan.scanId, mark), "failed");
        assert.equal(
          (await windowMessages(driver)).at(-1).text,
          "Thumbnail manifest upload failed with 500.",
        );
        const requests = await requestsFrom(app, from);
        assert.deepEqual(calls(requests, "scans:completeThumbnailSync"), []);
        assert.deepEqual(calls(requests, "r2:createThumbnailPackUploadUrl"), []);
      });

      await t.test("a cancel during a held pack upload ends the sync at once", async () => {
        const from = await requestCount(app);
        const { holdId } = await app.workspace.control("fault", {
          hold: { target: "upload" },
        });
        const mark = await syncMark(driver);
        await clickTile(driver, "Fresh");
        await waitForHeld(app);
        await driver.executeScript(
          "window.__TOLVANE_TEST__.abortCloudSyncs([arguments[0]])",
          fresh.scanId,
        );
        assert.equal(await waitForSyncEnd(driver, fresh.scanId, mark), "cancelled");
        assert.equal((await windowMessages(driver)).at(-1).text, CANCELLED_AFTER_COMPLETE);
        await app.workspace.control("release", { holdId });
        const requests = await requestsFrom(app, from);
        // The page gave the PUT up: its connection closed before the held answer went out.
        assert.deepEqual(
          requests.filter((r) => r.type === "upload").map((u) => u.closedBeforeAnswer),
          [true],
        );
        const paths = calls(requests).map((c) => c.path);
        assert.equal(paths.at(-1), "r2:createThumbnailPackUploadUrl", JSON.stringify(paths));
        assert.ok(!paths.includes("scanner:cleanupCancelledScanBatch"));
      });

      await t.test(
        "a primary thumbnail too broken to read fails the sync with its text",
        async () => {
          const before = cacheFiles(home);
          const junkRoot = makeDrive("Junk", { "one.jpg": picture(6) });
          const junk = await savedScanWithThumbnails(driver, junkRoot);
          const made = [...cacheFiles(home)].filter((name) => !before.has(name));
          assert.ok(made.length > 0);
          for (const name of made) {
            writeFileSync(
              join(home, ".local/share/com.vorlan.tolvane/thumbnails/v1", name),
              Buffer.alloc(100_000, 7),
            );
          }
          await driver.navigate().refresh();
          await waitForText(driver, "Drive library");
          const mark = await syncMark(driver);
          await clickTile(driver, "Junk");
          assert.equal(await waitForSyncEnd(driver, junk.scanId, mark), "failed");
          const text = (await windowMessages(driver)).at(-1).text;
          assert.match(text, /^Could not decode thumbnail for cloud sync: /);
        },
      );
    },
  );
});

test("packs of 200, pausing between them, and the status-bar glyph", async (t) => {
  const services = new DesktopServices();
  await services.start();
  t.after(() => services.stop());
  const home = makeHome();
  const small = jpegFixture(home, "64x48", 1);
  const many = {};
  const gap = {};
  for (let i = 0; i < 450; i += 1) {
    const name = `p${String(i).padStart(3, "0")}.jpg`;
    many[name] = small;
    // Entries 201 to 400 have no thumbnail: their row says "failed".
    gap[name] = i >= 200 && i < 400 ? Buffer.from("not a picture") : small;
  }
  const from = services.events.length;
  await withApp(
    { home, env: { TOLVANE_VOLUMES_DIR: emptyVolumes() }, workspace: true },
    t,
    async (app) => {
      const { driver } = app;
      await services.waitForEvent((e) => e.event === "item-registered", from);
      const manyScan = await savedScanWithThumbnails(driver, makeDrive("Many", many));
      const gapScan = await savedScanWithThumbnails(driver, makeDrive("Gap", gap));
      const plain = await plantScan(driver, makeDrive("Plain", { "a.dat": "a", "b.bin": "b" }));
      await openLibrary(driver);

      const clickTitled = (title) =>
        driver.wait(
          () =>
            driver.executeScript(
              `const b = document.querySelector("button[title='" + arguments[0] + "']");
               if (b) b.click();
               return !!b;`,
              title,
            ),
          WAIT_TIMEOUT_MS,
          `no button titled ${title}`,
        );
      const packsOf = (requests) =>
        calls(requests, "r2:createThumbnailPackUploadUrl").map((c) => c.args[0].packId);
      const attachedCounts = (requests) =>
        calls(requests, "files:attachR2ThumbnailBatch").map((c) => c.args[0].items.length);

      await t.test("450 thumbnails: three packs, paused between the first and second", async () => {
        const start = await requestCount(app);
        const { holdId } = await app.workspace.control("fault", {
          hold: { target: "upload" },
        });
        const mark = await syncMark(driver);
        await clickTile(driver, "Many");
        await waitForHeld(app);
        await services.waitForGlyph(GLYPH.syncing);
        const shown = (await windowMessages(driver)).length;
        await clickTitled("Pause sync");
        await services.waitForGlyph(GLYPH.paused);
        await app.workspace.control("release", { holdId });
        await driver.wait(
          async () => attachedCounts(await requestsFrom(app, start)).length === 1,
          WAIT_TIMEOUT_MS,
        );
        // The sync says it paused once it waits at the pause: nothing of the next pack after it.
        await driver.wait(
          async () =>
            (await windowMessages(driver))
              .slice(shown)
              .some(
                (m) =>
                  m.text === "Cloud sync paused. Click the cloud icon or Resume sync to continue.",
              ),
          WAIT_TIMEOUT_MS,
          "the sync never paused",
        );
        assert.deepEqual(packsOf(await requestsFrom(app, start)), ["thumb-pack-00001"]);
        assert.deepEqual((await syncState(driver)).activeIds, [manyScan.scanId]);
        await services.waitForGlyph(GLYPH.paused);
        await clickTitled("Resume sync");
        await services.waitForGlyph(GLYPH.syncing);
        assert.equal(await waitForSyncEnd(driver, manyScan.scanId, mark), "synced");
        await services.waitForGlyph(GLYPH.idle);
        const requests = await requestsFrom(app, start);
        assert.deepEqual(packsOf(requests), [
          "thumb-pack-00001",
          "thumb-pack-00002",
          "thumb-pack-00003",
        ]);
        assert.deepEqual(attachedCounts(requests), [200, 200, 50]);
        const [status] = calls(requests, "scans:completeThumbnailSync");
        assert.equal(status.args[0].count, 450);
        assert.equal(status.args[0].status, "available");
      });

      await t.test("a batch without thumbnails keeps its number", async () => {
        const { status, requests } = await syncTile(app, "Gap", gapScan);
        assert.equal(status, "synced");
        assert.deepEqual(packsOf(requests), ["thumb-pack-00001", "thumb-pack-00003"]);
        assert.deepEqual(attachedCounts(requests), [200, 50]);
        assert.equal(thumbnailSync(requests).count, 250);
        assert.equal(thumbnailSync(requests).status, "partial");
      });

      await t.test("a drive without media files: an empty manifest, count 0", async () => {
        const { status, requests } = await syncTile(app, "Plain", plain);
        assert.equal(status, "synced");
        const uploads = requests.filter((r) => r.type === "upload");
        assert.deepEqual(
          uploads.map((u) => [u.contentType, u.size]),
          [[NDJSON, 0]],
        );
        const { count, sizeBytes } = thumbnailSync(requests);
        assert.deepEqual(
          { count, status: thumbnailSync(requests).status, sizeBytes },
          { count: 0, status: "available", sizeBytes: 0 },
        );
      });
    },
  );
});

test("a rescan during its drive's preview job: every picture of the new scan goes up", async (t) => {
  const home = makeHome();
  const picture = jpegFixture(home, "1600x1200", 7);
  const files = {};
  for (let i = 0; i < 240; i++) files[`shoot/p${String(i).padStart(3, "0")}.jpg`] = picture;
  const volumes = makeVolumes({ Pictures: files });
  await withApp({ home, env: volumes.env, workspace: true }, t, async (app) => {
    const { driver } = app;
    await driver.executeScript(
      `localStorage.setItem("tolvane-scan-mode-v1", "fast");
       localStorage.setItem("tolvane-auto-cloud-sync-new-scans", "false");`,
    );
    await openLibrary(driver);
    const job = () =>
      driver.executeScript("return window.__TOLVANE_TEST__.windowState().thumbnailJob");
    const card = `article[aria-label="Pictures"]`;
    const pressInCard = (text) =>
      driver.executeScript(
        `const b = [...(document.querySelector(arguments[0])?.querySelectorAll("button") ?? [])]
           .find((b) => b.textContent.trim() === arguments[1]);
         if (!b || b.disabled) return false;
         b.click();
         return true;`,
        card,
        text,
      );

    await driver.wait(
      () =>
        driver.executeScript(
          `const b = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Add drive");
           if (b) b.click();
           return !!b;`,
        ),
      WAIT_TIMEOUT_MS,
    );
    const row = `//*[@aria-label='New scan']//label[.//*[normalize-space(.)='Pictures']]//input`;
    const jsClick = async (xpath) =>
      driver.executeScript("arguments[0].click()", await driver.findElement({ xpath }));
    await driver.wait(async () => (await driver.findElements({ xpath: row })).length > 0, 20_000);
    await jsClick(row);
    await jsClick("//button[normalize-space(.)='Start Scan']");
    // The first scan's job runs: the rescan comes while it does.
    let first;
    await driver.wait(
      async () => {
        const state = await job();
        first = state.activeScanId;
        return first !== null && (state.progress?.processed ?? 0) < 240;
      },
      60_000,
      "the first preview job never ran",
    );
    await driver.wait(() => pressInCard("Rescan"), WAIT_TIMEOUT_MS, "no enabled Rescan");
    let second;
    await driver.wait(
      async () => {
        const state = await job();
        second = state.progress?.scanId;
        return second !== first && state.progress?.phase === "complete";
      },
      120_000,
      "the new scan's job never finished",
    );
    const texts = (await windowMessages(driver)).map((m) => m.text);
    assert.ok(
      !texts.some((text) => text.includes("already running for this drive")),
      JSON.stringify(texts),
    );
    const scan = (await invoke(driver, "list_catalogue_scan_sessions", {})).value.find(
      (s) => s.id === second,
    );
    assert.ok(scan, "the rescan is saved");

    const from = await requestCount(app);
    const mark = await syncMark(driver);
    await clickTile(driver, "Pictures");
    assert.equal(await waitForSyncEnd(driver, second, mark), "synced");
    const status = thumbnailSync(await requestsFrom(app, from));
    assert.equal(status.count, 240);
    assert.equal(status.status, "available");
  });
});
