// The interface's stored state in the real page: the "vorlan-scanner" IndexedDB store and its
// operations against the real catalogue, and what a relaunch in the same HOME keeps or mends.
import assert from "node:assert/strict";
import { mkdirSync, renameSync, rmdirSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { invoke, makeHome } from "./harness.mjs";
import {
  makeVolumes,
  plantScan,
  rawStore,
  storedScanSummary,
  switchToWindow,
  waitForLocalStorageOnDisk,
  waitForText,
  withApp,
} from "./ui.mjs";

const DEVICE_KEY = "tolvane-device-id";
const SCAN_MODE_KEY = "tolvane-scan-mode-v1";
const CATALOGUE = ".local/share/com.vorlan.tolvane/tolvane-catalogue.sqlite3";

// Runs window.__TOLVANE_TEST__.scanStore[op](...args) in the current window; answers
// {ok, value} or {ok: false, error}.
const store = (driver, op, ...args) =>
  driver.executeAsyncScript(
    `const [op, args, done] = arguments;
     window.__TOLVANE_TEST__.scanStore[op](...args).then(
       (value) => done({ ok: true, value: value ?? null }),
       (error) => done({ ok: false, error: String(error) }));`,
    op,
    args,
  );

const ok = async (reply) => {
  const answer = await reply;
  assert.equal(answer.ok, true, answer.error);
  return answer.value;
};

const catalogueScans = async (driver) =>
  (await invoke(driver, "list_catalogue_scan_sessions", {})).value;

const ids = (records) => records.map((r) => r.id).sort();

test("the interface's stored state", async (t) => {
  const home = makeHome();
  const volumes = makeVolumes();
  let deviceId;
  let syncing;

  await t.test("first launch", (st) =>
    withApp({ home, env: volumes.env }, st, async (app) => {
      const { driver } = app;
      await waitForText(driver, "No drives indexed yet.");

      await st.test("the store is version 2 with three stores, shared by the windows", async () => {
        assert.equal(await ok(store(driver, "countLegacyLocalScans")), 0);
        assert.deepEqual(await rawStore(driver, "shape"), {
          version: 2,
          stores: ["duplicateCleanup", "results", "sessions"],
        });
        await ok(store(driver, "setDuplicateMark", "scan-a", "k1", "queued_cleanup"));
        await ok(store(driver, "setDuplicateMark", "scan-a", "k2", "ignored"));
        await ok(store(driver, "setDuplicateMark", "scan-a", "k1", null));
        const opened = await invoke(driver, "open_preferences_window", {});
        assert.equal(opened.ok, true, opened.error);
        await switchToWindow(app, "preferences");
        const marks = await ok(store(driver, "readDuplicateMarks", "scan-a"));
        assert.deepEqual(Object.keys(marks.items), ["k2"]);
        assert.equal(marks.items.k2.status, "ignored");
        const none = await ok(store(driver, "readDuplicateMarks", "scan-b"));
        assert.deepEqual(none, { id: "scan-b", items: {}, updatedAt: "1970-01-01T00:00:00.000Z" });
        // The last mark removed takes its record.
        await ok(store(driver, "setDuplicateMark", "scan-a", "k2", null));
        assert.deepEqual(await rawStore(driver, "all", "duplicateCleanup"), []);
        await switchToWindow(app, "main");
      });

      await st.test("a sync status reaches the catalogue first, then the store", async () => {
        const { scanId } = await plantScan(driver, "/media/x/Synced");
        const cloud = { cloudDriveId: "d1", cloudScanId: "c1", cloudSyncedAt: "t1" };
        await rawStore(
          driver,
          "put",
          "sessions",
          storedScanSummary(scanId, "/media/x/Synced", cloud),
        );
        const stored = async () =>
          (await rawStore(driver, "all", "sessions")).find((r) => r.id === scanId);

        await ok(
          store(driver, "updateLocalScanSyncStatus", {
            scanId,
            syncStatus: "synced",
            cloudScanId: "c2",
          }),
        );
        assert.deepEqual(
          (({ syncStatus, cloudDriveId, cloudScanId, cloudSyncedAt }) => ({
            syncStatus,
            cloudDriveId,
            cloudScanId,
            cloudSyncedAt,
          }))(await stored()),
          { syncStatus: "synced", cloudDriveId: "d1", cloudScanId: "c2", cloudSyncedAt: "t1" },
        );
        const inCatalogue = (await catalogueScans(driver)).find((s) => s.id === scanId);
        assert.equal(inCatalogue.syncStatus, "synced");
        assert.equal(inCatalogue.cloudScanId, "c2");

        await ok(store(driver, "updateLocalScanSyncStatus", { scanId, syncStatus: "failed" }));
        const failed = await stored();
        assert.deepEqual(
          [failed.syncStatus, failed.cloudDriveId, failed.cloudScanId, failed.cloudSyncedAt],
          ["failed", null, null, null],
        );

        // A catalogue that cannot open refuses the change, and the store keeps its copy.
        const catalogue = join(app.home, CATALOGUE);
        renameSync(catalogue, `${catalogue}.kept`);
        mkdirSync(catalogue);
        try {
          const refused = await store(driver, "updateLocalScanSyncStatus", {
            scanId,
            syncStatus: "syncing",
          });
          assert.equal(refused.ok, false);
        } finally {
          rmdirSync(catalogue);
          renameSync(`${catalogue}.kept`, catalogue);
        }
        assert.equal((await stored()).syncStatus, "failed");
      });

      await st.test("deleting a drive's scans takes every spelling of its root", async () => {
        const a = await plantScan(driver, "/media/x/Photos/");
        const b = await plantScan(driver, "/media/X/photos");
        const other = await plantScan(driver, "/media/x/Other");
        await rawStore(driver, "put", "sessions", storedScanSummary(a.scanId, "/media/x/Photos/"));
        await rawStore(driver, "put", "sessions", storedScanSummary(b.scanId, "/media/X/photos"));
        await rawStore(
          driver,
          "put",
          "sessions",
          storedScanSummary(other.scanId, "/media/x/Other"),
        );
        await rawStore(driver, "put", "results", { id: b.scanId, result: b.result });
        await ok(store(driver, "setDuplicateMark", b.scanId, "k", "ignored"));

        await ok(store(driver, "deleteLocalScan", a.scanId, "/media/x/Photos/"));
        const left = ids(await catalogueScans(driver));
        assert.equal(left.includes(a.scanId) || left.includes(b.scanId), false);
        assert.equal(left.includes(other.scanId), true);
        const sessions = ids(await rawStore(driver, "all", "sessions"));
        assert.equal(sessions.includes(a.scanId) || sessions.includes(b.scanId), false);
        assert.equal(sessions.includes(other.scanId), true);
        assert.deepEqual(await rawStore(driver, "all", "results"), []);
        assert.deepEqual(await rawStore(driver, "all", "duplicateCleanup"), []);

        // Neither a summary nor a root: the id alone goes from all three stores.
        await rawStore(driver, "put", "results", { id: "ghost", result: b.result });
        await ok(store(driver, "setDuplicateMark", "ghost", "k", "dealt_with"));
        await ok(store(driver, "deleteLocalScan", "ghost"));
        assert.deepEqual(await rawStore(driver, "all", "results"), []);
        assert.deepEqual(await rawStore(driver, "all", "duplicateCleanup"), []);
        assert.equal(ids(await catalogueScans(driver)).includes(other.scanId), true);
      });

      await st.test("the legacy count counts summaries of more than one entry", async () => {
        await rawStore(
          driver,
          "put",
          "sessions",
          storedScanSummary("legacy-1", "/old/1", { entries: 2 }),
        );
        await rawStore(
          driver,
          "put",
          "sessions",
          storedScanSummary("legacy-0", "/old/0", { entries: 1 }),
        );
        await rawStore(
          driver,
          "put",
          "sessions",
          storedScanSummary("legacy-5", "/old/5", { entries: 5 }),
        );
        assert.equal(await ok(store(driver, "countLegacyLocalScans")), 2);
      });

      // For the relaunch: a scan left syncing, the device id and an earlier scan mode.
      syncing = await plantScan(driver, "/media/x/Uploading", { syncStatus: "syncing" });
      await rawStore(driver, "put", "sessions", {
        ...storedScanSummary(syncing.scanId, "/media/x/Uploading", { syncStatus: "syncing" }),
        cloudDriveId: "d9",
      });
      deviceId = await driver.executeScript(
        "return window.__TOLVANE_TEST__.settings.readDeviceId()",
      );
      assert.equal(
        await driver.executeScript("return window.__TOLVANE_TEST__.settings.readDeviceId()"),
        deviceId,
      );
      await switchToWindow(app, "preferences");
      await driver.executeScript("localStorage.setItem(arguments[0], 'complete')", SCAN_MODE_KEY);
      await waitForLocalStorageOnDisk(app.home, DEVICE_KEY, deviceId);
      await waitForLocalStorageOnDisk(app.home, SCAN_MODE_KEY, "complete");
    }),
  );

  await t.test("second launch", (st) =>
    withApp({ home, env: volumes.env }, st, async (app) => {
      const { driver } = app;
      await waitForText(
        driver,
        "A previous cloud sync was interrupted. Click the cloud icon to resume it.",
      );
      const inCatalogue = (await catalogueScans(driver)).find((s) => s.id === syncing.scanId);
      assert.equal(inCatalogue.syncStatus, "interrupted");
      const stored = (await rawStore(driver, "all", "sessions")).find(
        (r) => r.id === syncing.scanId,
      );
      assert.deepEqual([stored.syncStatus, stored.cloudDriveId], ["interrupted", null]);
      assert.deepEqual(
        await driver.executeScript(
          "return [localStorage.getItem(arguments[0]), localStorage.getItem(arguments[1])]",
          DEVICE_KEY,
          SCAN_MODE_KEY,
        ),
        [deviceId, "fast"],
      );
    }),
  );
});
