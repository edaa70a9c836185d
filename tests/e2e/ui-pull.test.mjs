// The workspace pull and "Add to workspace" from the real interface against the workspace
// stand-in: what the service is asked and told, what the catalogue keeps, the Settings window's
// message line and note, and that another member's drive is never uploaded as this user's.
import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
import { mkdtempSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { until } from "selenium-webdriver";
import { invoke, openWindow } from "./harness.mjs";
import {
  jpegFixture,
  makeVolumes,
  plantScan,
  reloadLibrary,
  scanResultOf,
  switchToWindow,
  waitForEqual,
  waitForText,
  withApp,
} from "./ui.mjs";

const WORKSPACE = {
  userId: "user-1",
  workspaceId: "ws-1",
  workspaceName: "Bar Studio",
};
const PULL_BUTTON = "Pull workspace metadata to this computer";
const SYNC_ALL_BUTTON = "Sync or re-sync all local scans";
const MEMBER_ROOT = "workspace://Bar%20Studio/Field%20Drive%20%231";
const MEMBER_PICTURES = ["Shoot/a.jpg", "Shoot/b.jpg", "Shoot/c.jpg"];
const PENDING_TEXT = "Cloud preview will download on demand";

const calls = async (app) =>
  (await app.workspace.control("state")).requests.filter((r) => r.type === "function");
const argsOf = (list, path) => list.filter((c) => c.path === path).map((c) => c.args[0]);

const signIn = (driver, userId = WORKSPACE.userId) =>
  driver.executeScript("return window.__TOLVANE_TEST__.signIn(arguments[0])", userId);
const deviceId = (driver) =>
  driver.executeScript("return window.__TOLVANE_TEST__.settings.readDeviceId()");

async function sessions(driver) {
  const reply = await invoke(driver, "list_catalogue_scan_sessions", {});
  assert.equal(reply.ok, true, reply.error);
  return reply.value;
}

// Clicks the enabled button with this text, once it is enabled.
async function press(driver, text) {
  await driver.wait(
    () =>
      driver.executeScript(
        `const b = [...document.querySelectorAll("button")]
           .find((b) => b.textContent.trim() === arguments[0]);
         if (!b || b.disabled) return false;
         b.click();
         return true;`,
        text,
      ),
    20_000,
    `no enabled button ${text}`,
  );
}

// Marks the current page, so that a reload shows as the mark gone.
const markPage = (driver) => driver.executeScript("window.__e2ePageMark = true");
const pageMarked = (driver) => driver.executeScript("return window.__e2ePageMark === true");

const settingsLine = (driver) =>
  driver.executeScript(
    "return document.querySelector('.settings-message[role=status]')?.textContent ?? ''",
  );

async function waitForSettingsLine(driver, match) {
  let seen = "";
  await driver
    .wait(async () => {
      seen = await settingsLine(driver);
      return typeof match === "string" ? seen === match : match.test(seen);
    }, 30_000)
    .catch(() => {
      throw new Error(`the Settings line never read ${match}; it reads ${seen}`);
    });
  return seen;
}

// Each icon tile's path: "picture" once it shows one, "pending" with the cloud indicator.
const tileStates = (driver) =>
  driver.executeScript(`
    return Object.fromEntries([...document.querySelectorAll(".browser-icon-grid [data-browser-row]")]
      .map((tile) => [tile.dataset.path,
        tile.querySelector("img")?.getAttribute("src")?.startsWith("data:image/") ? "picture"
          : tile.querySelector('[aria-label="${PENDING_TEXT}"]') ? "pending" : null]));`);

const waitForTiles = (driver, paths, state) =>
  waitForEqual(
    driver,
    () => tileStates(driver),
    Object.fromEntries(paths.map((path) => [path, state])),
    20_000,
  );

const smallJpeg = () =>
  jpegFixture(mkdtempSync(join(process.env.TOLVANE_E2E_TMP, "pull-")), "64x48", 1);

// The pictures the workspace keeps for the member's files: one real JPEG under each key.
function memberPictureObjects() {
  const jpeg = smallJpeg();
  return MEMBER_PICTURES.map((path) => ({
    r2Key: `thumbs/${path.split("/").pop()}`,
    contentType: "image/jpeg",
    base64: jpeg.toString("base64"),
  }));
}

// An export of another member's drive: 3 files with cloud thumbnails under one folder.
function memberExport(scanId = "scan-m1", driveId = "drive-m1") {
  const at = Date.parse("2024-06-01T12:00:00Z");
  const file = (name, extra = {}) => ({
    path: `Shoot/${name}`,
    name,
    kind: "file",
    size: 1000,
    extension: "jpg",
    modifiedAt: at,
    thumbnailR2Key: `thumbs/${name}`,
    thumbnailContentType: "image/jpeg",
    thumbnailSize: 10,
    ...extra,
  });
  return {
    workspaceId: WORKSPACE.workspaceId,
    ownerUserId: "user-2",
    scan: {
      _id: scanId,
      completedAt: at,
      startedAt: at - 1000,
      rootPath: "/media/other/Field",
      fileCount: 3,
      folderCount: 2,
    },
    drive: { _id: driveId, name: "Field Drive #1", nickname: "Field One" },
    files: [
      { path: ".", name: "Field Drive #1", kind: "folder", size: 3000 },
      { path: "Shoot", name: "Shoot", kind: "folder", size: 3000 },
      file("a.jpg"),
      file("b.jpg"),
      file("c.jpg"),
    ],
  };
}

// Signs in in the main window, then opens Settings, where the pull and sync-all run.
async function openSignedInSettings(app) {
  const { driver } = app;
  await waitForText(driver, "Drive library");
  await signIn(driver);
  await openWindow(app, "preferences", "index.html?mode=preferences");
  await waitForText(driver, PULL_BUTTON);
}

test("workspace pull", async (t) => {
  const jpeg = smallJpeg();
  const volumes = makeVolumes({
    Photos: { "a.txt": "local" },
    Shots: { "a.jpg": jpeg, "b.jpg": jpeg, "notes.txt": "shot list" },
  });
  const root = volumes.paths.Photos;

  await t.test("a first pull saves a member's drive, pictures on demand; then nothing new", () =>
    withApp({ workspace: true }, t, async (app) => {
      const { driver } = app;
      await app.workspace.control("seed", {
        memberships: [WORKSPACE],
        exports: [memberExport()],
        objects: memberPictureObjects(),
      });
      const local = await plantScan(driver, root);
      await reloadLibrary(driver);
      await markPage(driver);
      await openSignedInSettings(app);
      const device = await deviceId(driver);
      await press(driver, PULL_BUTTON);
      await waitForSettingsLine(
        driver,
        "Pulled 1 workspace scans and updated 0 remote workspace drive details in the local catalogue. 3 cloud previews available on demand.",
      );
      await waitForText(
        driver,
        /Last workspace pull: .+\. Version 1; 1 scan imported, 0 remote metadata updates applied, 3 cloud previews available on demand\./,
      );
      let sent = await calls(app);
      assert.deepEqual(argsOf(sent, "scanner:workspaceCatalogueExport"), [
        { deviceId: device, maxEntries: 5000, sinceVersion: 0 },
      ]);
      assert.deepEqual(argsOf(sent, "scanner:acknowledgeWorkspaceCataloguePull"), [
        { deviceId: device, lastPulledVersion: 1 },
      ]);

      const pulled = (await sessions(driver)).find((s) => s.id === "workspace:scan-m1");
      assert.ok(pulled, "the pulled scan is saved");
      assert.equal(pulled.rootPath, MEMBER_ROOT);
      assert.equal(pulled.syncStatus, "synced");
      assert.equal(pulled.cloudDriveId, "drive-m1");
      assert.equal(pulled.cloudScanId, "scan-m1");
      assert.equal(pulled.nickname, "Field One");
      // The root record and the folder come once each.
      assert.equal(pulled.entries, 5);

      // The main window, open all along, lists the pulled drive under Workspace by itself.
      await switchToWindow(app, "main");
      await driver.wait(
        () =>
          driver.executeScript(
            `return !!document.querySelector('section[aria-label="Workspace"]')?.textContent.includes("Field One");`,
          ),
        5000,
        "the main window never listed the pulled drive",
      );
      assert.equal(await pageMarked(driver), true, "the main window reloaded");
      await switchToWindow(app, "preferences");

      // Nothing new: the stored version goes out and is acknowledged again.
      await press(driver, PULL_BUTTON);
      await waitForSettingsLine(driver, "Bar Studio is already up to date on this computer.");
      sent = await calls(app);
      assert.deepEqual(
        argsOf(sent, "scanner:workspaceCatalogueExport").map((a) => a.sinceVersion),
        [0, 1],
      );
      assert.equal(argsOf(sent, "scanner:acknowledgeWorkspaceCataloguePull").length, 2);

      // Sync-all uploads the scan made here, never the member's drive.
      await press(driver, SYNC_ALL_BUTTON);
      await waitForSettingsLine(driver, /^Synced 1 local scans to Tolvane Cloud\./);
      const begun = argsOf(await calls(app), "scanner:beginScan");
      assert.deepEqual(
        begun.map((a) => a.localScanId),
        [local.scanId],
      );

      // The main window lists it under Workspace, never connected, its cloud button disabled.
      await switchToWindow(app, "main");
      await reloadLibrary(driver);
      await waitForText(driver, "Field One");
      const tile = await driver.executeScript(
        `const card = document.querySelector('article[aria-label="Field One"]');
         const cloud = card?.querySelector('button[aria-label="Sync Field One to cloud"]');
         return { found: !!card, cloudDisabled: cloud?.disabled ?? null,
                  rescanDisabled: [...card.querySelectorAll("button")]
                    .find((b) => b.textContent.trim() === "Rescan")?.disabled ?? null };`,
      );
      assert.deepEqual(tile, {
        found: true,
        cloudDisabled: true,
        rescanDisabled: true,
      });

      // Its pictures wait for the web host, then arrive from it and fill the cache.
      const { holdId } = await app.workspace.control("fault", {
        hold: { target: "host", times: MEMBER_PICTURES.length },
      });
      const located = (xpath) => driver.wait(until.elementLocated({ xpath }), 10_000);
      await (
        await located("//article[@aria-label='Field One']//button[normalize-space(.)='Details']")
      ).click();
      await press(driver, "Icon view");
      const shoot = await located(
        "//*[@data-browser-row][@data-path='Shoot']//*[@class='browser-name']",
      );
      await driver.actions().doubleClick(shoot).perform();
      await waitForTiles(driver, MEMBER_PICTURES, "pending");
      await driver.wait(async () => {
        const { held } = await app.workspace.control("state");
        return held.find((h) => h.holdId === holdId)?.waiting === MEMBER_PICTURES.length;
      }, 20_000);
      await waitForTiles(driver, MEMBER_PICTURES, "pending");
      await app.workspace.control("release", { holdId });
      await waitForTiles(driver, MEMBER_PICTURES, "picture");
      for (const relativePath of MEMBER_PICTURES) {
        const cached = await invoke(driver, "get_local_thumbnail", {
          scanId: "workspace:scan-m1",
          relativePath,
        });
        assert.equal(cached.ok, true, cached.error);
        assert.equal(cached.value?.contentType, "image/jpeg", relativePath);
      }
    }),
  );

  await t.test("events: another device's apply, ours and older ones are counted", () =>
    withApp({ workspace: true }, t, async (app) => {
      const { driver } = app;
      await app.workspace.control("seed", {
        memberships: [WORKSPACE],
        exports: [memberExport()],
      });
      await openSignedInSettings(app);
      const device = await deviceId(driver);
      await press(driver, PULL_BUTTON);
      await waitForSettingsLine(driver, /^Pulled 1 workspace scans/);
      const event = (fields) => ({
        workspaceId: WORKSPACE.workspaceId,
        entityType: "drive",
        operation: "update",
        latestCompletedScanId: "scan-m1",
        createdAt: Date.now(),
        ...fields,
      });
      await app.workspace.control("seed", {
        events: [
          event({
            createdByDeviceId: "other",
            payload: { nickname: "Renamed" },
          }),
          event({ createdByDeviceId: device, payload: { nickname: "Ours" } }),
        ],
      });
      await press(driver, PULL_BUTTON);
      await waitForSettingsLine(
        driver,
        "Pulled 0 workspace scans and updated 1 remote workspace drive details in the local catalogue. 1 local change was already present on this computer.",
      );
      const pulled = (await sessions(driver)).find((s) => s.id === "workspace:scan-m1");
      assert.equal(pulled.nickname, "Renamed");

      // An event older than a local edit is skipped.
      const edited = await invoke(driver, "update_catalogue_scan_metadata", {
        scanId: "workspace:scan-m1",
        nickname: "Edited here",
        notes: null,
        tags: [],
        color: null,
        clientName: null,
        workType: null,
        localEdit: true,
      });
      assert.equal(edited.ok, true, edited.error);
      await app.workspace.control("seed", {
        events: [
          event({
            createdByDeviceId: "other",
            createdAt: 1000,
            payload: { nickname: "Old" },
          }),
        ],
      });
      await press(driver, PULL_BUTTON);
      await waitForSettingsLine(
        driver,
        "Pulled 0 workspace scans and updated 0 remote workspace drive details in the local catalogue. 1 older remote update was skipped to keep newer local details.",
      );
      const kept = (await sessions(driver)).find((s) => s.id === "workspace:scan-m1");
      assert.equal(kept.nickname, "Edited here");
    }),
  );

  await t.test("a scan made here stays over a cut copy; a newer full one replaces it", () =>
    withApp({ workspace: true }, t, async (app) => {
      const { driver } = app;
      const local = await plantScan(driver, root);
      await driver.executeScript(
        "return window.__TOLVANE_TEST__.scanStore.setDuplicateMark(arguments[0], 'k1', 'ignored')",
        local.scanId,
      );
      const owned = (scanId, { fileCount, completedAt }) => ({
        workspaceId: WORKSPACE.workspaceId,
        ownerUserId: WORKSPACE.userId,
        scan: {
          _id: scanId,
          completedAt,
          startedAt: completedAt,
          rootPath: root,
          fileCount,
          folderCount: 1,
        },
        drive: { _id: "drive-own", name: "Photos", location: root },
        files: [
          { path: ".", name: "Photos", kind: "folder", size: 5 },
          { path: "a.txt", name: "a.txt", kind: "file", size: 5 },
        ],
      });
      const later = Date.now() + 60_000;
      await app.workspace.control("seed", {
        memberships: [WORKSPACE],
        // Listed with more files than it carries: cut short by the pull's limit.
        exports: [owned("scan-cut", { fileCount: 6000, completedAt: later })],
        events: [
          {
            workspaceId: WORKSPACE.workspaceId,
            entityType: "drive",
            operation: "update",
            latestCompletedScanId: "scan-cut",
            createdByDeviceId: "other",
            createdAt: later,
            payload: { nickname: "From the web" },
          },
        ],
      });
      // A second drive of another member with the same name as the first.
      await app.workspace.control("seed", {
        exports: [memberExport("scan-m1", "drive-m1"), memberExport("scan-m2", "drive-m2")],
      });
      await openSignedInSettings(app);
      await press(driver, PULL_BUTTON);
      await waitForSettingsLine(driver, /^Pulled 2 workspace scans and updated 1 /);
      let saved = await sessions(driver);
      const kept = saved.find((s) => s.id === local.scanId);
      assert.ok(kept, "the scan made here stays");
      assert.equal(kept.entries, local.session.entries);
      assert.equal(kept.nickname, "From the web");
      assert.equal(
        saved.find((s) => s.id === "workspace:scan-cut"),
        undefined,
      );
      assert.deepEqual(
        saved
          .filter((s) => s.id.startsWith("workspace:scan-m"))
          .map((s) => s.rootPath)
          .sort(),
        [MEMBER_ROOT, `${MEMBER_ROOT}/drive-m2`],
      );

      await app.workspace.control("seed", {
        exports: [owned("scan-full", { fileCount: 1, completedAt: later })],
      });
      await press(driver, PULL_BUTTON);
      await waitForSettingsLine(driver, /^Pulled 1 workspace scans/);
      saved = await sessions(driver);
      assert.equal(
        saved.find((s) => s.id === local.scanId),
        undefined,
      );
      const replaced = saved.find((s) => s.id === "workspace:scan-full");
      assert.equal(replaced.rootPath, root);
      const marks = await driver.executeScript(
        "return window.__TOLVANE_TEST__.scanStore.readDuplicateMarks(arguments[0])",
        "workspace:scan-full",
      );
      assert.equal(marks.items.k1?.status, "ignored");
    }),
  );

  await t.test(
    "a synced drive pulled back keeps id, entries, errors and thumbnail rows and takes other devices' events",
    () =>
      withApp({ workspace: true }, t, async (app) => {
        const { driver } = app;
        await app.workspace.control("seed", { memberships: [WORKSPACE] });
        const shots = volumes.paths.Shots;
        const scanId = randomUUID();
        const result = {
          ...scanResultOf(shots),
          errors: [{ path: "locked", message: "Permission denied" }],
        };
        const imported = await invoke(driver, "import_catalogue_scan", {
          scanId,
          result,
          syncStatus: "pending",
        });
        assert.equal(imported.ok, true, imported.error);
        const made = await invoke(driver, "generate_local_thumbnails", {
          scanId,
          rootPath: shots,
          entries: result.entries,
          resourceMode: "complete",
        });
        assert.equal(made.ok, true, made.error);
        const kept = async () => {
          const session = (await sessions(driver)).find((s) => s.id === scanId);
          const rows = await invoke(driver, "list_local_thumbnail_storage_summaries", {
            scanIds: [scanId],
          });
          assert.equal(rows.ok, true, rows.error);
          const pictures = [];
          for (const relativePath of ["a.jpg", "b.jpg"]) {
            const cached = await invoke(driver, "get_local_thumbnail", { scanId, relativePath });
            assert.equal(cached.ok, true, cached.error);
            pictures.push(cached.value?.contentType ?? null);
          }
          return {
            entries: session?.entries,
            errors: session?.errors,
            readyRows: rows.value.map((summary) => summary.readyCount),
            pictures,
          };
        };

        // Uploaded by this app: the workspace's copy is this scan's own.
        await signIn(driver);
        await driver.navigate().refresh();
        await waitForText(driver, "Drive library");
        await press(driver, "Add Shots to workspace");
        await waitForText(driver, "Added to workspace", { timeout: 60_000 });
        const uploaded = (await sessions(driver)).find((s) => s.id === scanId);
        assert.equal(uploaded.syncStatus, "synced");
        const before = await kept();
        assert.deepEqual(before, {
          entries: result.entries.length,
          errors: 1,
          readyRows: [2],
          pictures: ["image/jpeg", "image/jpeg"],
        });
        await app.workspace.control("seed", {
          events: [
            {
              workspaceId: WORKSPACE.workspaceId,
              entityType: "drive",
              operation: "update",
              latestCompletedScanId: uploaded.cloudScanId,
              createdByDeviceId: "other",
              createdAt: Date.now(),
              payload: { nickname: "From the web" },
            },
          ],
        });

        await openWindow(app, "preferences", "index.html?mode=preferences");
        await press(driver, PULL_BUTTON);
        await waitForSettingsLine(
          driver,
          "Pulled 0 workspace scans and updated 1 remote workspace drive details in the local catalogue.",
        );
        const saved = await sessions(driver);
        assert.equal(
          saved.find((s) => s.id === `workspace:${uploaded.cloudScanId}`),
          undefined,
        );
        assert.equal(saved.find((s) => s.id === scanId)?.nickname, "From the web");
        assert.deepEqual(await kept(), before);
      }),
  );

  await t.test(
    "a failed export, acknowledgement or answer keeps the version; unreadable exports are left out",
    () =>
      withApp({ workspace: true }, t, async (app) => {
        const { driver } = app;
        // A lone surrogate cannot be URI-encoded; a null drive and a file row of the wrong
        // types cannot be read: those three are left out, the rest goes on.
        const badName = {
          ...memberExport("scan-bad", "drive-bad"),
          drive: { _id: "drive-bad", name: "Field \uD800" },
        };
        const nullDrive = {
          ...memberExport("scan-null", "drive-null"),
          drive: null,
        };
        const badRow = memberExport("scan-row", "drive-row");
        badRow.files[2] = { ...badRow.files[2], size: "big", name: null };
        await app.workspace.control("seed", {
          memberships: [WORKSPACE],
          exports: [badName, memberExport(), nullDrive, badRow],
        });
        await openSignedInSettings(app);
        await app.workspace.control("fault", {
          function: {
            path: "scanner:workspaceCatalogueExport",
            errorMessage: "Export broke.",
          },
        });
        await press(driver, PULL_BUTTON);
        await waitForSettingsLine(driver, /Export broke\./);
        assert.equal(
          argsOf(await calls(app), "scanner:acknowledgeWorkspaceCataloguePull").length,
          0,
        );

        await app.workspace.control("fault", {
          function: {
            path: "scanner:acknowledgeWorkspaceCataloguePull",
            errorMessage: "No ack.",
          },
        });
        await press(driver, PULL_BUTTON);
        await waitForSettingsLine(driver, /No ack\./);
        assert.ok((await sessions(driver)).some((s) => s.id === "workspace:scan-m1"));
        await press(driver, PULL_BUTTON);
        await waitForSettingsLine(
          driver,
          "Pulled 1 workspace scans and updated 0 remote workspace drive details in the local catalogue. 3 cloud previews available on demand. 3 workspace scans could not be read and were left out.",
        );
        const stored = () =>
          driver.executeScript(
            "return window.__TOLVANE_TEST__.settings.readWorkspacePullStatus(arguments[0])",
            WORKSPACE.workspaceId,
          );
        assert.equal((await stored()).refusedCount, 3);
        let sent = await calls(app);
        assert.deepEqual(
          argsOf(sent, "scanner:workspaceCatalogueExport").map((a) => a.sinceVersion),
          [0, 0, 0],
        );
        assert.equal(
          argsOf(sent, "scanner:acknowledgeWorkspaceCataloguePull").at(-1).lastPulledVersion,
          4,
        );
        const ids = (await sessions(driver)).map((s) => s.id);
        for (const left of ["scan-bad", "scan-null", "scan-row"]) {
          assert.ok(!ids.includes(`workspace:${left}`), `${left} is not saved`);
        }
        assert.match(
          app.log,
          /\[tolvane sync\] Workspace scan scan-bad of \/media\/other\/Field has a workspace or drive name that cannot be encoded; not saved\./,
        );
        assert.match(
          app.log,
          /Workspace scan scan-null of \S+ has a drive record that cannot be read/,
        );
        assert.match(
          app.log,
          /Workspace scan scan-row of \S+ has a file record that cannot be read/,
        );

        // The next good export arrives past all four.
        await app.workspace.control("seed", {
          exports: [memberExport("scan-m2", "drive-m2")],
        });
        await press(driver, PULL_BUTTON);
        await waitForSettingsLine(driver, /^Pulled 1 workspace scans .* on demand\.$/);
        assert.ok((await sessions(driver)).some((s) => s.id === "workspace:scan-m2"));
        assert.equal((await stored()).version, 5);

        // An answer outside the protocol's shape fails the pull and moves nothing back.
        await app.workspace.control("fault", {
          function: {
            path: "scanner:workspaceCatalogueExport",
            body: JSON.stringify({
              status: "success",
              value: null,
              logLines: [],
            }),
            contentType: "application/json",
          },
        });
        const acknowledged = argsOf(
          await calls(app),
          "scanner:acknowledgeWorkspaceCataloguePull",
        ).length;
        await press(driver, PULL_BUTTON);
        await waitForSettingsLine(
          driver,
          "The workspace service sent an answer Tolvane could not read.",
        );
        sent = await calls(app);
        assert.equal(
          argsOf(sent, "scanner:acknowledgeWorkspaceCataloguePull").length,
          acknowledged,
        );
        assert.equal((await stored()).version, 5);
        assert.equal(
          await driver.executeScript(
            "return window.__TOLVANE_TEST__.settings.readWorkspacePullVersion(arguments[0])",
            WORKSPACE.workspaceId,
          ),
          5,
        );
      }),
  );

  await t.test("Add to workspace syncs once, then only sends the marker", () =>
    withApp({ workspace: true }, t, async (app) => {
      const { driver } = app;
      await app.workspace.control("seed", { memberships: [WORKSPACE] });
      const { scanId } = await plantScan(driver, root);
      await signIn(driver);
      await driver.navigate().refresh();
      await waitForText(driver, "Drive library");
      await press(driver, "Add Photos to workspace");
      await waitForText(driver, "Added to workspace", { timeout: 60_000 });
      const pressed = await driver.executeScript(
        `return [...document.querySelectorAll("article[aria-label=Photos] button")]
           .find((b) => b.textContent.trim() === "Added to workspace")?.getAttribute("aria-pressed")`,
      );
      assert.equal(pressed, "true");
      let sent = await calls(app);
      const [begin] = argsOf(sent, "scanner:beginScan");
      assert.equal(begin.workspaceId, WORKSPACE.workspaceId);
      assert.equal(begin.workspaceShareSource, "manual");
      assert.equal(typeof begin.workspaceSharedAt, "number");
      const stored = await driver.executeScript(
        "return window.__TOLVANE_TEST__.settings.readWorkspaceAddedScanIds()",
      );
      assert.deepEqual(stored, [scanId]);

      const before = sent.length;
      await press(driver, "Added to workspace");
      await driver.wait(async () => (await calls(app)).length > before, 20_000);
      await waitForText(driver, "Workspace marker updated for the web dashboard.");
      sent = (await calls(app)).slice(before);
      assert.deepEqual(
        sent.map((c) => c.path),
        ["scanner:markWorkspaceDriveSharedByIdentifier"],
      );
      assert.deepEqual(sent[0].args[0], {
        deviceId: await deviceId(driver),
        driveIdentifier: root,
        workspaceId: WORKSPACE.workspaceId,
      });
    }),
  );

  await t.test(
    "a failed share stays unpressed; an added scan unknown to the service needs a sync",
    () =>
      withApp({ workspace: true }, t, async (app) => {
        const { driver } = app;
        await app.workspace.control("seed", { memberships: [WORKSPACE] });
        const { scanId } = await plantScan(driver, root);
        await signIn(driver);
        await driver.navigate().refresh();
        await waitForText(driver, "Drive library");
        await app.workspace.control("fault", {
          function: { path: "scanner:beginScan", errorMessage: "Begin refused." },
        });
        await press(driver, "Add Photos to workspace");
        await waitForText(driver, "Begin refused.");
        await waitForText(driver, "Add Photos to workspace");
        assert.deepEqual(
          await driver.executeScript(
            "return window.__TOLVANE_TEST__.settings.readWorkspaceAddedScanIds()",
          ),
          [],
        );

        // Listed as added, but the service has no drive of that root.
        await driver.executeScript(
          "window.__TOLVANE_TEST__.settings.writeWorkspaceAddedScanIds([arguments[0]])",
          scanId,
        );
        await driver.navigate().refresh();
        await waitForText(driver, "Drive library");
        await press(driver, "Added to workspace");
        await waitForText(
          driver,
          "This scan needs a workspace sync before it can appear in the web Workspace list.",
        );
      }),
  );
});
