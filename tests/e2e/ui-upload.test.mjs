// Uploading a saved scan to the workspace stand-in from the real interface: what the service
// receives in order, the messages and the catalogue's sync status; pausing, aborting, a second
// window, local work holding a sync, the status-bar glyph and the signed-out dialog.
import assert from "node:assert/strict";
import { test } from "node:test";
import { DesktopServices, GLYPH } from "./desktopServices.mjs";
import { invoke, openWindow } from "./harness.mjs";
import {
  AUTO_INDEX_KEY,
  jpegFixture,
  makeVolumes,
  plantScan,
  settled,
  waitForLibrary,
  waitForText,
  waitForWindowMessages,
  windowMessages,
  withApp,
} from "./ui.mjs";

const TILE_BUTTON = (name) => `button[aria-label="Sync ${name} to cloud"]`;

// 1,234 entries: the root; folders A and B, twins of 5 files each; 1,220 unique files in C.
function photosDrive() {
  const files = {};
  for (const twin of ["A", "B"]) {
    for (let i = 0; i < 5; i++) files[`${twin}/f${i}.txt`] = "x".repeat(10 + i);
  }
  for (let i = 0; i < 1220; i++) files[`C/u${i}.dat`] = `unique ${i}`;
  return files;
}

// 20,000 empty files and 40 photos.
function busyDrive() {
  const files = {};
  for (let i = 0; i < 20_000; i++) files[`f${Math.floor(i / 1000)}/${i}.dat`] = "";
  const photo = jpegFixture(process.env.TOLVANE_E2E_TMP, "640x480", 1);
  for (let i = 0; i < 40; i++) files[`photos/p${i}.jpg`] = photo;
  return files;
}

// A count as the page writes it (its locale's grouping).
const count = (driver, n) => driver.executeScript("return arguments[0].toLocaleString()", n);

// Holds the next call of `path` at the stand-in until released; answers when one waits there.
async function holdNext(app, path) {
  const { holdId } = await app.workspace.control("fault", {
    hold: { target: "function", path },
  });
  const waiting = async () =>
    (await app.workspace.control("state")).held.some((h) => h.holdId === holdId && h.waiting > 0);
  return {
    holdId,
    reached: () => app.driver.wait(waiting, 30_000, `nothing reached the hold of ${path}`),
    release: () => app.workspace.control("release", { holdId }),
  };
}

// The membership queries each window makes on sign-in are left out.
const calls = async (app) =>
  (await app.workspace.control("state")).requests.filter(
    (r) => r.type === "function" && r.path !== "scanner:workspaceMembership",
  );
const argsOf = (list, path) => list.filter((c) => c.path === path).map((c) => c.args[0]);

const signIn = (driver, userId = "user-1") =>
  driver.executeScript("return window.__TOLVANE_TEST__.signIn(arguments[0])", userId);

const clickButton = (driver, selector) =>
  driver.executeScript(
    `const b = document.querySelector(arguments[0]);
     if (!b || b.disabled) return false;
     b.click();
     return true;`,
    selector,
  );

async function waitForButton(driver, selector) {
  await driver.wait(
    () => driver.executeScript("return !!document.querySelector(arguments[0])", selector),
    20_000,
    `no ${selector}`,
  );
}

// Waits until no sync runs in this window: its status is recorded a moment before it ends.
const waitForNoSync = (driver) =>
  driver.wait(
    () => driver.executeScript("return !document.querySelector('[data-syncing]')"),
    30_000,
    "a sync still runs",
  );

// Clicks a button once it is enabled (Settings enables sync-all once the sign-in is read).
async function clickWhenEnabled(driver, text) {
  const xpath = `//button[normalize-space(.)=${JSON.stringify(text)}]`;
  await driver.wait(
    async () => (await driver.findElements({ xpath })).length > 0,
    20_000,
    `no ${text}`,
  );
  const button = await byText(driver, "button", text);
  await driver.wait(() => button.isEnabled(), 20_000, `${text} stayed disabled`);
  await button.click();
}

async function savedSession(driver, scanId) {
  const reply = await invoke(driver, "list_catalogue_scan_sessions", {});
  return reply.value.find((s) => s.id === scanId);
}

async function waitForSyncStatus(driver, scanId, status, timeout = 30_000) {
  let seen;
  await driver
    .wait(async () => (seen = (await savedSession(driver, scanId))?.syncStatus) === status, timeout)
    .catch(() => {
      throw new Error(`sync status stayed ${seen}, not ${status}`);
    });
}

const byText = (driver, tag, text) =>
  driver.findElement({ xpath: `//${tag}[normalize-space(.)=${JSON.stringify(text)}]` });

// Settings read when the page loads: written before a reload.
const storeSettings = (driver, settings) =>
  driver.executeScript(
    "for (const [key, value] of Object.entries(arguments[0])) localStorage.setItem(key, value);",
    settings,
  );

// Writes the settings, signs in and reloads, so that the page reads both.
async function signInWith(driver, settings) {
  await storeSettings(driver, settings);
  await waitForLibrary(driver);
  await signIn(driver);
  await driver.navigate().refresh();
  await waitForLibrary(driver);
}

// Waits until some saved scan is "synced": an automatic upload's scan id is the page's own.
const waitForAnySynced = (driver) =>
  driver.wait(async () => {
    const reply = await invoke(driver, "list_catalogue_scan_sessions", {});
    return reply.value.some((s) => s.syncStatus === "synced");
  }, 60_000);

// Starts a scan of one volume from New scan.
async function startScanInNewScan(driver, name) {
  await (await byText(driver, "button", "Add drive")).click();
  const row = `//*[@aria-label='New scan']//label[.//*[normalize-space(.)=${JSON.stringify(name)}]]`;
  await (await driver.findElement({ xpath: `${row}//input` })).click();
  await (await byText(driver, "button", "Start Scan")).click();
}

// The records that the syncs from `from` on sent, by path; the root's time and the cloud scan's
// id, new for each sync, left out.
async function sentRecords(app, from) {
  const batches = argsOf((await calls(app)).slice(from), "files:addBatch");
  const records = batches.flatMap((b) => b.entries.map(({ scanId, ...record }) => record));
  const root = records.find((r) => r.path === ".");
  if (root) delete root.modifiedAt;
  return records.sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
}

// Plants the drive's scan, signs in and reloads, so the library lists the planted scan.
async function prepare(app, root, { tokenSeconds } = {}) {
  const { driver } = app;
  if (tokenSeconds) await app.workspace.control("token-lifetime", { seconds: tokenSeconds });
  await waitForLibrary(driver);
  const planted = await plantScan(driver, root);
  await signIn(driver);
  await driver.navigate().refresh();
  await waitForLibrary(driver);
  await waitForButton(driver, TILE_BUTTON("Photos"));
  return planted;
}

test("scan upload", async (t) => {
  const volumes = makeVolumes({ Photos: photosDrive() });
  const root = volumes.paths.Photos;
  // The status-bar watcher that the glyph is read from.
  const services = new DesktopServices();
  await services.start();
  t.after(() => services.stop());
  // An app's glyph can be read once its item is registered: from the event on, counted here.
  const withGlyph = (options, body) => {
    const from = services.events.length;
    return withApp(options, t, async (app) => {
      await services.waitForEvent((e) => e.event === "item-registered", from);
      await body(app);
    });
  };

  await t.test("a manual sync from the tile sends the scan in order", () =>
    withGlyph({ workspace: true }, async (app) => {
      const { driver } = app;
      const { scanId } = await prepare(app, root);
      await services.waitForGlyph(GLYPH.idle);
      await app.workspace.control("fault", { hasMore: 2 });
      const hold = await holdNext(app, "files:addBatch");
      assert.equal(await clickButton(driver, TILE_BUTTON("Photos")), true);
      const messages = await waitForWindowMessages(
        driver,
        ["Syncing catalogue metadata to Cloud Add-on in the background."],
        30_000,
      );
      assert.ok(messages);
      await hold.reached();
      await services.waitForGlyph(GLYPH.syncing);
      await hold.release();
      await waitForSyncStatus(driver, scanId, "synced", 60_000);
      await services.waitForGlyph(GLYPH.idle);
      const sent = await calls(app);
      assert.deepEqual(
        sent.map((c) => c.path),
        [
          "scanner:beginScan",
          "files:addBatch",
          "files:addBatch",
          "files:addBatch",
          "scanner:importDuplicateGroupBatch",
          "scanner:importDuplicateFolderGroupBatch",
          "scans:complete",
          "scanner:cleanupReplacedScanFilesBatch",
          "scanner:cleanupReplacedScanFilesBatch",
          "scanner:cleanupReplacedScanFilesBatch",
        ],
      );
      const [begin] = argsOf(sent, "scanner:beginScan");
      assert.equal(begin.driveIdentifier, root);
      assert.equal(begin.rootPath, root);
      assert.equal(begin.driveName, "Photos");
      assert.equal(begin.nickname, "");
      assert.equal(begin.workspaceId, undefined);
      const batches = argsOf(sent, "files:addBatch").map((b) => b.entries);
      assert.deepEqual(
        batches.map((b) => b.length),
        [500, 500, 234],
      );
      const records = batches.flat();
      assert.equal(records[0].path, ".");
      assert.equal(records[0].parentPath, undefined);
      assert.equal(records[0].childCount, 3);
      const folderA = records.find((r) => r.path === "A");
      assert.equal(folderA.size, 10 + 11 + 12 + 13 + 14);
      assert.ok(
        records.filter((r) => r.kind === "file").every((r) => /^[0-9a-f]{16}$/.test(r.pathHash)),
      );
      assert.ok(records.filter((r) => r.kind === "folder").every((r) => r.pathHash === undefined));
      const [fileGroups] = argsOf(sent, "scanner:importDuplicateGroupBatch");
      assert.equal(fileGroups.groups.length, 5);
      const [folderGroups] = argsOf(sent, "scanner:importDuplicateFolderGroupBatch");
      assert.equal(folderGroups.groups.length, 1);
      const [complete] = argsOf(sent, "scans:complete");
      assert.equal(complete.fileCount, 1230);
      assert.equal(complete.folderCount, 4);
      const bytes = complete.storageBreakdown.map((c) => c.bytes);
      assert.deepEqual(
        bytes,
        [...bytes].sort((a, b) => b - a),
      );

      const last = await driver.wait(async () => {
        const texts = (await windowMessages(driver)).map((m) => m.text);
        return texts.find((text) => text.endsWith(" Synced to Cloud Add-on."));
      }, 30_000);
      assert.equal(await count(driver, 1234), last.split(" ")[1]);
      assert.match(
        last,
        /^Synced [0-9,.\s]+ metadata entries to the cloud\. Likely duplicates: 10 files across 5 groups, approx .* wasted\. Exact folder duplicates: 1 groups, approx .* grouped waste\. Synced to Cloud Add-on\.$/,
      );
      const session = await savedSession(driver, scanId);
      assert.ok(session.cloudDriveId && session.cloudScanId);
      assert.match(session.cloudSyncedAt, /Z$/);
    }),
  );

  await t.test("pausing holds the next batch until resumed", () =>
    withGlyph({ workspace: true }, async (app) => {
      const { driver } = app;
      const { scanId } = await prepare(app, root);
      // Batch 2 takes long enough to pause during it.
      await app.workspace.control("fault", {
        delay: { target: "function", path: "files:addBatch", ms: 0, times: 1 },
      });
      await app.workspace.control("fault", {
        delay: { target: "function", path: "files:addBatch", ms: 2500, times: 1 },
      });
      assert.equal(await clickButton(driver, TILE_BUTTON("Photos")), true);
      await waitForText(driver, `Uploaded 500 of ${await count(driver, 1234)} metadata entries.`);
      await waitForButton(driver, 'button[aria-label="Pause cloud sync"]');
      assert.equal(await clickButton(driver, 'button[aria-label="Pause cloud sync"]'), true);
      await waitForWindowMessages(driver, [
        "Cloud sync will pause after the current batch finishes.",
      ]);
      await waitForWindowMessages(driver, [
        "Cloud sync paused. Click the cloud icon or Resume sync to continue.",
      ]);
      await waitForSyncStatus(driver, scanId, "paused");
      // Paused is stored once the batch in flight has ended: no batch follows it.
      await services.waitForGlyph(GLYPH.paused);
      assert.equal(argsOf(await calls(app), "files:addBatch").length, 2);
      assert.equal(await clickButton(driver, 'button[aria-label="Resume cloud sync"]'), true);
      await waitForWindowMessages(driver, ["Resuming cloud sync."]);
      await waitForSyncStatus(driver, scanId, "synced", 60_000);
      assert.equal(argsOf(await calls(app), "files:addBatch").length, 3);
    }),
  );

  await t.test("a scan made in the window uploads what the catalogue's pages of it upload", () =>
    withApp({ workspace: true, env: volumes.env }, t, async (app) => {
      const { driver } = app;
      await signInWith(driver, {
        [AUTO_INDEX_KEY]: "false",
        "tolvane-auto-cloud-sync-new-scans": "true",
        "tolvane-scan-mode-v1": "metadataOnly",
      });
      // The automatic upload reads the text this window kept of its scan.
      await startScanInNewScan(driver, "Photos");
      await waitForAnySynced(driver);
      await waitForNoSync(driver);
      const kept = await sentRecords(app, 0);
      assert.equal(kept.length, 1234);

      const from = (await calls(app)).length;
      const { scanId } = await plantScan(driver, root);
      await driver.navigate().refresh();
      await waitForLibrary(driver);
      await waitForButton(driver, TILE_BUTTON("Photos"));
      assert.equal(await clickButton(driver, TILE_BUTTON("Photos")), true);
      await waitForSyncStatus(driver, scanId, "synced", 60_000);
      assert.deepEqual(await sentRecords(app, from), kept);
    }),
  );

  // A drive whose scan takes a while, with photos whose previews take a while more.
  const busy = makeVolumes({ Busy: busyDrive() });
  const LOCAL_WORK_DETAIL = "Paused while Tolvane scans or generates local previews.";
  for (const { mode, previews } of [
    { mode: "metadataOnly", previews: false },
    { mode: "fast", previews: true },
  ]) {
    await t.test(`a "${mode}" scan holds a running sync until its local work ends`, () =>
      withApp({ workspace: true, env: busy.env }, t, async (app) => {
        const { driver } = app;
        await storeSettings(driver, {
          [AUTO_INDEX_KEY]: "false",
          "tolvane-auto-cloud-sync-new-scans": "false",
          "tolvane-scan-mode-v1": mode,
        });
        const { scanId } = await prepare(app, root);
        const hold = await holdNext(app, "files:addBatch");
        assert.equal(await clickButton(driver, TILE_BUTTON("Photos")), true);
        await hold.reached();
        // What the window holds, every few milliseconds, until the sync ends.
        await driver.executeScript(
          `const id = arguments[0];
           window.__samples = [];
           window.__sampler = setInterval(() => {
             const s = window.__TOLVANE_TEST__.windowState();
             const job = s.thumbnailJob;
             window.__samples.push({
               scan: s.library.activeScanId !== null || s.library.autoScanningDriveFingerprint !== null,
               job: job.activeScanId !== null || (job.progress !== null && job.progress.phase !== "complete"),
               paused: s.cloudSync.pausedIds.includes(id),
               detail: s.cloudSync.progress?.detail ?? null,
             });
           }, 5);`,
          scanId,
        );
        await startScanInNewScan(driver, "Busy");
        await driver.wait(
          () =>
            driver.executeScript(
              "return window.__TOLVANE_TEST__.windowState().library.activeScanId !== null",
            ),
          20_000,
          "the scan never started",
        );
        await hold.release();
        await waitForSyncStatus(driver, scanId, "synced", 120_000);
        const samples = await driver.executeScript(
          "clearInterval(window.__sampler); return window.__samples",
        );
        const held = samples.findIndex((s) => s.paused);
        assert.ok(held >= 0, "the sync was never paused");
        const busyAfter = samples.slice(held).filter((s) => s.scan || s.job);
        assert.ok(
          busyAfter.every((s) => s.paused),
          "the sync went on during local work",
        );
        assert.equal(
          samples.some((s) => s.job && !s.scan && s.paused),
          previews,
          "the preview job's hold",
        );
        assert.ok(
          samples.some((s) => s.paused && s.detail === LOCAL_WORK_DETAIL),
          JSON.stringify([...new Set(samples.map((s) => s.detail))]),
        );
        // The sync waited at its pause point, not only flagged.
        await waitForWindowMessages(driver, [
          "Cloud sync paused while local scanning or preview generation finishes.",
        ]);
      }),
    );
  }

  await t.test("aborting a sync cleans up and frees its claim only once its call is answered", () =>
    withApp({ workspace: true }, t, async (app) => {
      const { driver } = app;
      const { scanId } = await prepare(app, root);
      await app.workspace.control("fault", { hasMore: 1 });
      const hold = await holdNext(app, "files:addBatch");
      assert.equal(await clickButton(driver, TILE_BUTTON("Photos")), true);
      await hold.reached();
      await driver.executeScript(
        `window.__abortAnswer = null;
         window.__TOLVANE_TEST__.abortCloudSyncs(arguments[0]).then((a) => (window.__abortAnswer = a));`,
        [scanId],
      );
      // The call in flight holds the claim: the abort waits for it.
      await settled(driver);
      assert.equal(await driver.executeScript("return window.__abortAnswer"), null);
      await hold.release();
      await driver.wait(() => driver.executeScript("return window.__abortAnswer !== null"), 20_000);
      assert.equal(await driver.executeScript("return window.__abortAnswer"), true);
      const sent = (await calls(app)).map((c) => c.path);
      assert.deepEqual(sent.slice(1), [
        "files:addBatch",
        "scanner:cleanupCancelledScanBatch",
        "scanner:cleanupCancelledScanBatch",
      ]);
      await waitForSyncStatus(driver, scanId, "cancelled");
      await waitForWindowMessages(driver, [
        "Sync cancelled. Local scan is still available, and partial Convex metadata was cleaned up.",
      ]);
    }),
  );

  await t.test("one upload per scan across windows", () =>
    withApp({ workspace: true }, t, async (app) => {
      const { driver } = app;
      const { scanId } = await prepare(app, root);
      const hold = await holdNext(app, "files:addBatch");
      await openWindow(app, "preferences", "index.html?mode=preferences");
      await clickWhenEnabled(driver, "Sync or re-sync all local scans");
      await hold.reached();
      await driver.switchTo().window(app.mainHandle);
      // The main window shows it running and starts no second upload.
      await waitForButton(driver, `${TILE_BUTTON("Photos")}[data-syncing="true"]`);
      await clickButton(driver, TILE_BUTTON("Photos"));
      // A reloaded main window leaves the other window's live upload "syncing".
      await driver.navigate().refresh();
      await waitForText(driver, "Drive library");
      await waitForButton(driver, TILE_BUTTON("Photos"));
      await settled(driver);
      assert.equal((await savedSession(driver, scanId)).syncStatus, "syncing");
      await hold.release();
      await waitForSyncStatus(driver, scanId, "synced", 60_000);
      assert.equal(argsOf(await calls(app), "scanner:beginScan").length, 1);
    }),
  );

  await t.test("tokens that live 3 s: a long sync goes on; a revoked session fails it", () =>
    withApp({ workspace: true }, t, async (app) => {
      const { driver } = app;
      const { scanId } = await prepare(app, root, { tokenSeconds: 3 });
      for (let i = 0; i < 3; i++) {
        await app.workspace.control("fault", {
          delay: { target: "function", path: "files:addBatch", ms: 3500 },
        });
      }
      assert.equal(await clickButton(driver, TILE_BUTTON("Photos")), true);
      await waitForSyncStatus(driver, scanId, "synced", 60_000);
      await waitForNoSync(driver);

      const hold = await holdNext(app, "files:addBatch");
      assert.equal(await clickButton(driver, TILE_BUTTON("Photos")), true);
      await hold.reached();
      const { sessions } = (await app.workspace.control("state")).data;
      for (const { sessionId } of sessions) {
        await app.workspace.control("revoke", { sessionId });
      }
      await hold.release();
      await waitForSyncStatus(driver, scanId, "failed", 30_000);
      await waitForWindowMessages(driver, [
        "Your cloud session has expired. Sign in again before syncing scanner metadata.",
      ]);
      const sent = (await calls(app)).map((c) => c.path);
      assert.ok(!sent.includes("scanner:markScanFailed"), JSON.stringify(sent));
      // The ended session is cleared here, before any window restores it: Settings offers the
      // sign-in again.
      await driver.wait(
        () =>
          driver.executeScript(
            `return localStorage.getItem("tolvane-local-sign-in-v1") === null &&
               JSON.parse(localStorage.getItem("tolvane-auth-session-state-v1") ?? "{}").isSignedIn === false;`,
          ),
        20_000,
        "the main window kept the ended session",
      );
      await openWindow(app, "preferences", "index.html?mode=preferences");
      await waitForButton(driver, "#preferences-cloud button");
      await driver.wait(
        () =>
          driver.executeScript(
            `return [...document.querySelectorAll("#preferences-cloud button")]
               .some((b) => b.textContent.trim() === "Sign In for Cloud" && !b.disabled);`,
          ),
        20_000,
        "Settings never offered the sign-in again",
      );
    }),
  );

  await t.test("signing out in Settings stops a running sync first and says so", () =>
    withApp({ workspace: true }, t, async (app) => {
      const { driver } = app;
      const { scanId } = await prepare(app, root);
      const hold = await holdNext(app, "files:addBatch");
      assert.equal(await clickButton(driver, TILE_BUTTON("Photos")), true);
      await hold.reached();
      await openWindow(app, "preferences", "index.html?mode=preferences");
      await waitForButton(driver, '.local-account button[aria-label="Account user-1"]');
      await clickButton(driver, '.local-account button[aria-label="Account user-1"]');
      await waitForButton(driver, '.local-account [role="menuitem"]');
      await clickButton(driver, '.local-account [role="menuitem"]');
      // The sign-out waits for the call in flight, then the sync cleans up as a cancel does.
      await hold.release();
      await driver.switchTo().window(app.mainHandle);
      // The clean-up, the sign-out and the main window's reload come one after another.
      await waitForWindowMessages(
        driver,
        ["Sync stopped: you signed out. Local scan is still available."],
        60_000,
      );
      await waitForSyncStatus(driver, scanId, "cancelled");
      const { requests, data } = await app.workspace.control("state");
      const sent = requests.filter((r) => r.type === "function").map((r) => r.path);
      assert.ok(sent.includes("scanner:cleanupCancelledScanBatch"), JSON.stringify(sent));
      assert.deepEqual(
        data.scans.filter((scan) => scan.status === "uploading"),
        [],
      );
      // Signed in again, the next sync completes.
      await signIn(driver);
      await driver.navigate().refresh();
      await waitForLibrary(driver);
      await waitForButton(driver, TILE_BUTTON("Photos"));
      assert.equal(await clickButton(driver, TILE_BUTTON("Photos")), true);
      await waitForSyncStatus(driver, scanId, "synced", 60_000);
    }),
  );

  await t.test("a gateway's page during upload reads as one sentence; a later sync completes", () =>
    withApp({ workspace: true }, t, async (app) => {
      const { driver } = app;
      const { scanId } = await prepare(app, root);
      const page = "<html><body><h1>502 Bad Gateway</h1></body></html>";
      await app.workspace.control("fault", {
        function: { path: "files:addBatch", status: 502, body: page },
      });
      const sentence = "The workspace service answered 502 Bad Gateway. Try again later.";
      assert.equal(await clickButton(driver, TILE_BUTTON("Photos")), true);
      await waitForSyncStatus(driver, scanId, "failed", 30_000);
      const messages = await waitForWindowMessages(driver, [sentence]);
      assert.equal(messages.find((m) => m.text === sentence).status, "error");
      const bar = () =>
        driver.executeScript("return document.querySelector('.status-bar')?.textContent ?? ''");
      await driver.wait(async () => (await bar()).includes("Needs attention"), 10_000);
      assert.ok(!(await bar()).includes("<html>"), await bar());
      // The raw page stays on the console line.
      assert.match(app.log, /Cloud sync failed.*502 Bad Gateway<\/h1>/s);
      assert.ok(await savedSession(driver, scanId), "the scan is kept");
      assert.ok((await calls(app)).some((c) => c.path === "scanner:markScanFailed"));

      assert.equal(await clickButton(driver, TILE_BUTTON("Photos")), true);
      await waitForSyncStatus(driver, scanId, "synced", 60_000);
      await waitForNoSync(driver);
      assert.ok(!(await bar()).includes("Needs attention"), await bar());
    }),
  );

  await t.test("sync-all reports only what synced, then the failure", () =>
    withApp({ workspace: true }, t, async (app) => {
      const { driver } = app;
      const other = makeVolumes({ Other: { "a.txt": "a" } }).paths.Other;
      await plantScan(driver, other);
      await prepare(app, root);
      await app.workspace.control("fault", {
        function: { path: "scanner:beginScan", errorMessage: "The drive is locked." },
      });
      await openWindow(app, "preferences", "index.html?mode=preferences");
      await clickWhenEnabled(driver, "Sync or re-sync all local scans");
      const done = await driver.wait(async () => {
        const texts = (await windowMessages(driver)).map((m) => m.text);
        return texts.find((text) => text.startsWith("Synced ") && text.includes("local scans"));
      }, 60_000);
      assert.equal(
        done,
        `Synced ${await count(driver, 1)} local scans to Tolvane Cloud. The drive is locked.`,
      );
      assert.equal(argsOf(await calls(app), "scanner:beginScan").length, 2);
    }),
  );

  await t.test("the automatic upload after a scan sends no thumbnails", () =>
    withApp(
      {
        workspace: true,
        env: makeVolumes({ Fresh: { "p/a.jpg": "not a picture", "b.txt": "b" } }).env,
      },
      t,
      async (app) => {
        const { driver } = app;
        await signInWith(driver, {
          [AUTO_INDEX_KEY]: "false",
          "tolvane-cloud-thumbnails": "true",
          "tolvane-scan-mode-v1": "fast",
        });
        await startScanInNewScan(driver, "Fresh");
        await driver.wait(
          async () => (await calls(app)).some((c) => c.path === "scans:complete"),
          60_000,
        );
        await waitForAnySynced(driver);
        const sent = (await calls(app)).map((c) => c.path);
        assert.ok(!sent.includes("files:reusableR2ThumbnailsForPaths"), JSON.stringify(sent));
        assert.ok(!sent.includes("r2:createThumbnailPackUploadUrl"), JSON.stringify(sent));
      },
    ),
  );

  await t.test("signed out, the toolbar's button asks to sign in", () =>
    withApp({ workspace: true }, t, async (app) => {
      const { driver } = app;
      await plantScan(driver, root);
      await driver.navigate().refresh();
      await waitForText(driver, "Drive library");
      await driver.wait(
        () =>
          driver.executeScript(
            "const d = [...document.querySelectorAll('article[aria-label=Photos] button')].find((b) => b.textContent === 'Details'); if (d) d.click(); return !!d;",
          ),
        20_000,
      );
      await waitForButton(driver, 'button[aria-label="Sync to Tolvane Cloud"]');
      assert.equal(await clickButton(driver, 'button[aria-label="Sync to Tolvane Cloud"]'), true);
      await waitForText(driver, "Sync this catalogue to Tolvane Cloud");
      await waitForText(
        driver,
        "Cloud keeps your scanned drive metadata available in the web dashboard so you can search your catalogue even when the drive is unplugged. Original files stay local.",
      );
      await driver.executeScript(
        "[...document.querySelectorAll('[aria-label=\"Tolvane Cloud\"] button')].find((b) => b.textContent === 'Not now').click()",
      );
      await driver.wait(
        () =>
          driver.executeScript("return !document.querySelector('[aria-label=\"Tolvane Cloud\"]')"),
        5000,
      );
      assert.equal((await calls(app)).length, 0);
    }),
  );
});
