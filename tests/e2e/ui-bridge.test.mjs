// The interface's command wrappers against the real application: every wrapper runs once
// through the automation bundle's window.__TOLVANE_TEST__ on real drive folders and a real
// catalogue, and none is refused for its arguments. The folder chooser and the CSV save dialog
// are tested by their callers; quitting (and restarting) would end the launch.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { invoke, launchApp, makeHome } from "./harness.mjs";
import {
  FIXTURE_MTIME,
  bundleDir,
  WINDOW_URLS,
  makeVolumes,
  plantScan,
  recordMessages,
  recordedMessages,
  switchToWindow,
  waitForText,
} from "./ui.mjs";

// Every wrapper of the command table, by name.
const WRAPPERS = [
  "chooseFolder",
  "saveCsvFile",
  "saveCsvFileText",
  "listMountedDrives",
  "ejectMountedDrive",
  "startScan",
  "startScanText",
  "getScanProgress",
  "cancelScan",
  "moveDuplicateFilesToTrash",
  "revealPath",
  "listCatalogueScanSessions",
  "getCatalogueScanSummary",
  "listCatalogueFolderChildren",
  "listCatalogueScanEntries",
  "listCatalogueScanEntriesPageText",
  "listCatalogueScanEntriesText",
  "searchCatalogueEntries",
  "listCatalogueDuplicateGroups",
  "listCatalogueCrossDriveDuplicateGroups",
  "cancelCatalogueQuery",
  "importCatalogueScan",
  "importCatalogueScanText",
  "updateCatalogueScanSyncStatus",
  "updateCatalogueScanMetadata",
  "deleteCatalogueScan",
  "clearCatalogueScans",
  "listLocalThumbnailFailures",
  "getLocalThumbnailProgress",
  "localThumbnailPing",
  "setThumbnailUserActive",
  "generateLocalThumbnails",
  "generateLocalThumbnailsText",
  "copyReusableThumbnailRecords",
  "getOrGenerateLocalThumbnail",
  "getLocalThumbnail",
  "getLocalThumbnails",
  "getLocalDisplayThumbnails",
  "repairLocalDisplayThumbnails",
  "getCloudUploadThumbnails",
  "cacheCloudThumbnail",
  "setAppMenuState",
  "setAppTheme",
  "setMenubarSyncState",
  "hideMenubarWindow",
  "openMainWindow",
  "openPreferencesWindow",
  "showUserNotification",
  "quitApp",
];
const NOT_SWEPT = new Set(["chooseFolder", "saveCsvFile", "saveCsvFileText", "quitApp"]);

// What a refusal of the arguments or of the command name reads like.
const refusedForArguments = (error) =>
  /Invalid argument|Command \S+ not found|not allowed by ACL/.test(error);

let app;
let volumes;
let jpeg;

before(async () => {
  const home = makeHome();
  const jpegPath = join(home, "fixture.jpg");
  execFileSync("ffmpeg", [
    ...["-hide_banner", "-loglevel", "error", "-f", "lavfi"],
    ...["-i", "testsrc2=size=96x64", "-frames:v", "1", jpegPath],
  ]);
  jpeg = readFileSync(jpegPath);
  volumes = makeVolumes({
    Photos: { "DCIM/a.jpg": jpeg, "Backup/a.jpg": jpeg, "notes.txt": "hello" },
    Archive: { "a.jpg": jpeg },
  });
  app = await launchApp({ home, env: volumes.env });
});

after(async () => {
  await app?.quit();
});

// Runs one wrapper in the current window: { ok, value } or { ok: false, error }.
async function call(module, name, args) {
  return app.driver.executeAsyncScript(
    `const [module, name, args, done] = arguments;
     const fail = (error) => done({
       ok: false,
       error: typeof error === "string" ? error : String(error && error.message || error),
     });
     try {
       const wrapper = window.__TOLVANE_TEST__[module][name];
       Promise.resolve(args === null ? wrapper() : wrapper(args)).then(
         (value) => done({ ok: true, value }), fail);
     } catch (error) {
       fail(error);
     }`,
    module,
    name,
    args ?? null,
  );
}

const swept = new Set();

// Runs a wrapper that must answer; answers its value.
async function answer(name, args) {
  swept.add(name);
  const reply = await call("commands", name, args);
  assert.equal(reply.ok, true, `${name}: ${reply.error}`);
  return reply.value;
}

// Runs a wrapper whose outcome depends on the desktop (no file manager, no udisks here):
// it may fail, but never for its arguments.
async function outcome(name, args) {
  swept.add(name);
  const reply = await call("commands", name, args);
  if (!reply.ok) assert.ok(!refusedForArguments(reply.error), `${name}: ${reply.error}`);
  return reply;
}

test("every wrapper runs on real drives and a real catalogue", async (t) => {
  try {
    await sweep();
  } catch (error) {
    await app.saveArtifacts(t.name);
    throw error;
  }
});

async function sweep() {
  const { driver } = app;
  const hook = await driver.executeScript(
    `const hook = window.__TOLVANE_TEST__;
     const names = (m) => Object.keys(m).filter((k) => typeof m[k] === "function" && !k.endsWith("Args"));
     return hook ? { commands: names(hook.commands), plugins: names(hook.plugins) } : null;`,
  );
  assert.ok(hook, "the automation bundle exposes window.__TOLVANE_TEST__");
  assert.deepEqual([...hook.commands].sort(), [...WRAPPERS].sort());

  const photos = volumes.paths.Photos;
  const archive = volumes.paths.Archive;
  const scanId = "sweep-photos";

  // Drives and the scan.
  const drives = await answer("listMountedDrives");
  assert.deepEqual(drives.map((d) => d.mountPath).sort(), [archive, photos].sort());
  const result = await answer("startScan", { path: photos, scanId });
  assert.deepEqual(result.entries.map((e) => e.relativePath).sort(), [
    ".",
    "Backup",
    "Backup/a.jpg",
    "DCIM",
    "DCIM/a.jpg",
    "notes.txt",
  ]);
  const resultText = await answer("startScanText", { path: photos, scanId });
  assert.deepEqual(JSON.parse(resultText).entries.length, result.entries.length);
  const progress = await answer("getScanProgress", { scanId });
  assert.ok(progress === null || progress.scanId === scanId, JSON.stringify(progress));
  assert.equal(await answer("cancelScan", { scanId }), null);

  // The catalogue: one scan saved through the wrapper, one planted by the helper.
  // One entry names a thumbnail in the workspace, as a pulled scan's entries do.
  const r2Key = "thumbnails/sweep/a.jpg";
  const saved = {
    ...result,
    entries: result.entries.map((e) =>
      e.relativePath === "Backup/a.jpg"
        ? { ...e, thumbnailR2Key: r2Key, thumbnailContentType: "image/jpeg" }
        : e,
    ),
  };
  const session = await answer("importCatalogueScan", {
    result: saved,
    scanId,
    syncStatus: "pending",
  });
  assert.equal(session.id, scanId);
  const again = await answer("importCatalogueScanText", {
    resultText: JSON.stringify(saved),
    scanId,
    syncStatus: "pending",
  });
  assert.deepEqual([again.id, again.entries], [scanId, session.entries]);
  const planted = await plantScan(driver, archive, { scanId: "sweep-archive" });
  assert.equal(planted.session.rootPath, archive);
  assert.deepEqual((await answer("listCatalogueScanSessions")).map((s) => s.id).sort(), [
    "sweep-archive",
    scanId,
  ]);
  const summary = await answer("getCatalogueScanSummary", { scanId });
  assert.equal(summary.session.id, scanId);
  const children = await answer("listCatalogueFolderChildren", { scanId, folderPath: "" });
  assert.ok(children.some((e) => e.relativePath === "DCIM" && e.childCount === 1));
  const entries = await answer("listCatalogueScanEntries", { scanId });
  // The catalogue keeps no entry row for the root.
  assert.deepEqual(
    entries.map((e) => e.relativePath).sort(),
    result.entries
      .map((e) => e.relativePath)
      .filter((p) => p !== ".")
      .sort(),
  );
  // The text form is the same list, untouched.
  assert.deepEqual(JSON.parse(await answer("listCatalogueScanEntriesText", { scanId })), entries);
  // A page: the entries after a path, at most a limit, in the list's order.
  const page = JSON.parse(
    await answer("listCatalogueScanEntriesPageText", {
      scanId,
      afterPath: entries[0].relativePath,
      limit: 2,
    }),
  );
  assert.deepEqual(page, entries.slice(1, 3));
  const matches = await answer("searchCatalogueEntries", { query: "a.jpg", limit: 10 });
  assert.deepEqual(matches.map((m) => m.session.id).sort(), ["sweep-archive", scanId, scanId]);
  const groups = await answer("listCatalogueDuplicateGroups", { scanId, limit: 10 });
  assert.deepEqual(
    groups.map((g) => [g.name, g.count]),
    [["a.jpg", 2]],
  );
  const crossDrive = await answer("listCatalogueCrossDriveDuplicateGroups", { limit: 0 });
  assert.deepEqual(
    crossDrive.map((g) => [g.name, g.driveCount]),
    [["a.jpg", 2]],
  );
  // Stopping a check that no longer runs changes nothing; the next answers in full.
  assert.equal(await answer("cancelCatalogueQuery", { requestId: "sweep-check" }), null);
  const named = await answer("listCatalogueCrossDriveDuplicateGroups", {
    limit: 0,
    requestId: "sweep-other",
  });
  assert.equal(named.length, 1);
  assert.equal(
    await answer("updateCatalogueScanSyncStatus", { scanId, syncStatus: "pending" }),
    null,
  );
  const renamed = await answer("updateCatalogueScanMetadata", {
    scanId,
    nickname: " Main ",
    tags: ["Client", "client"],
  });
  assert.deepEqual(
    [renamed.nickname, renamed.tags, renamed.metadataUpdatedAt],
    ["Main", ["client"], null],
  );

  // Thumbnails of the saved scan.
  assert.equal(await answer("setThumbnailUserActive", { isActive: false }), null);
  assert.equal(await answer("localThumbnailPing", { scanId }), `thumbnail ping:${scanId}`);
  const batch = await answer("generateLocalThumbnails", {
    entries: result.entries,
    rootPath: photos,
    scanId,
  });
  assert.equal(batch.totalCandidates, 2, JSON.stringify(batch));
  assert.equal(batch.failed, 0, JSON.stringify(batch));
  const textBatch = await answer("generateLocalThumbnailsText", {
    entriesText: JSON.stringify(result.entries),
    rootPath: photos,
    scanId,
  });
  assert.equal(textBatch.totalCandidates, 2, JSON.stringify(textBatch));
  const stored = await answer("getLocalThumbnailProgress", { scanId });
  assert.equal(stored?.scanId, scanId);
  assert.deepEqual(await answer("listLocalThumbnailFailures", { scanId }), []);
  const image = { relativePath: "DCIM/a.jpg", scanId };
  const made = await answer("getOrGenerateLocalThumbnail", { ...image, rootPath: photos });
  assert.equal(made?.contentType, "image/jpeg");
  assert.equal((await answer("getLocalThumbnail", image))?.contentType, "image/jpeg");
  const list = { relativePaths: ["DCIM/a.jpg", "notes.txt"], scanId };
  for (const name of [
    "getLocalThumbnails",
    "getLocalDisplayThumbnails",
    "repairLocalDisplayThumbnails",
  ]) {
    const items = await answer(name, list);
    assert.deepEqual(
      items.map((i) => i.relativePath),
      ["DCIM/a.jpg"],
      name,
    );
  }
  const upload = await answer("getCloudUploadThumbnails", {
    entries: result.entries,
    rootPath: photos,
    scanId,
  });
  assert.ok(Array.isArray(upload), JSON.stringify(upload));
  const received = await answer("cacheCloudThumbnail", {
    contentType: "image/jpeg",
    dataBase64: jpeg.toString("base64"),
    r2Key,
    relativePath: "Backup/a.jpg",
    scanId,
  });
  assert.equal(received?.contentType, "image/jpeg");
  const copied = await answer("copyReusableThumbnailRecords", {
    sourceScanIds: [scanId],
    targetScanId: "sweep-archive",
  });
  assert.equal(typeof copied, "number");

  // Files on the drive and the desktop.
  const trashed = await answer("moveDuplicateFilesToTrash", {
    relativePaths: ["Backup/a.jpg"],
    rootPath: photos,
  });
  assert.deepEqual([trashed.moved, trashed.failed], [1, 0], JSON.stringify(trashed));
  await outcome("revealPath", { relativePath: "DCIM/a.jpg", rootPath: photos });
  await outcome("ejectMountedDrive", { mountPath: archive });
  await outcome("showUserNotification", { title: "Tolvane", body: "Sweep" });
  assert.equal(await answer("setAppMenuState", { isSignedIn: false }), null);
  assert.equal(await answer("setAppTheme", "system"), null);
  assert.equal(await answer("setMenubarSyncState", { isPaused: false, isSyncing: false }), null);
  assert.equal(await answer("openMainWindow"), null);
  assert.equal(await answer("hideMenubarWindow"), null);
  assert.equal(await answer("openPreferencesWindow"), null);
  await switchToWindow(app, "preferences");
  assert.equal(await driver.getCurrentUrl(), WINDOW_URLS.preferences);
  await switchToWindow(app, "main");

  // Deleting last: one scan, then all.
  assert.equal(await answer("deleteCatalogueScan", { scanId: "sweep-archive" }), null);
  assert.equal(await answer("clearCatalogueScans"), null);
  assert.deepEqual(await answer("listCatalogueScanSessions"), []);

  assert.deepEqual(
    WRAPPERS.filter((name) => !NOT_SWEPT.has(name) && !swept.has(name)),
    [],
    "wrappers not swept",
  );

  // The plug-in calls the main window holds a grant for (restarting would end the launch).
  const listening = await invoke(driver, "plugin:event|listen", {
    event: "sweep",
    target: { kind: "Any" },
    handler: 1,
  });
  assert.equal(typeof listening.value, "number", JSON.stringify(listening));
  const releasing = await invoke(driver, "plugin:event|unlisten", {
    event: "sweep",
    eventId: listening.value,
  });
  assert.deepEqual(releasing, { ok: true, value: null });
  for (const [name, args] of [
    ["checkForUpdate", { timeout: 15000 }],
    ["downloadAndInstallUpdate", null],
  ]) {
    const reply = await call("plugins", name, args);
    // This build has no release addresses: the plug-in itself answers, not the grant.
    assert.equal(reply.ok, false, name);
    assert.ok(!refusedForArguments(reply.error), `${name}: ${reply.error}`);
  }
}

test("the helpers: page text, the message recorder, fixture times, the bundle", async () => {
  const { driver } = app;
  assert.ok(existsSync(join(bundleDir(), "index.html")), bundleDir());
  await switchToWindow(app, "main");
  await driver.executeScript(
    `const el = document.createElement("p");
     el.id = "e2e-message";
     el.textContent = "first";
     document.body.append(el);`,
  );
  await recordMessages(driver, "#e2e-message");
  await driver.executeScript(
    `const el = document.getElementById("e2e-message");
     el.textContent = "second";
     el.textContent = "third";
     setTimeout(() => { el.textContent = "fourth"; }, 50);`,
  );
  await waitForText(driver, "fourth");
  assert.deepEqual(await recordedMessages(driver), ["first", "third", "fourth"]);
  await driver.executeScript("document.getElementById('e2e-message').remove()");

  const entries = (await plantScan(driver, volumes.paths.Archive)).result.entries;
  assert.deepEqual(
    entries.map((e) => e.modifiedAt),
    [FIXTURE_MTIME, FIXTURE_MTIME].map((d) => d.toISOString().replace(".000Z", "+00:00")),
  );
});
