// A save killed part way: the application is killed (SIGKILL) while it saves a drive of about
// 200,000 entries again, at three points of the save (the automation build holds the save after
// the stage named in TOLVANE_E2E_HOLD_SAVE_AFTER, so the kill lands there every time). After a
// restart the catalogue passes SQLite's integrity check, the other drive's scan is whole, and
// the drive's earlier scan is there as it was (killed before the commit) or the new one is there
// in full (killed after it), with its indexes and search index in step. Then a delete killed
// while it purges the entry rows it left behind is finished at the next start.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { before, describe, test } from "node:test";
import { invoke, makeHome, sleep, startAttachedApp } from "./harness.mjs";

const FOLDERS = 2000;
const FILES_PER_FOLDER = 100;
const BUNDLE_FOLDER = "com.vorlan.tolvane";
const HOLD_WITHIN_MS = 120_000;

// Folders of files, some sharing a name and size so the save has duplicate groups to write.
function makeTree(parent, name, folders, files) {
  const root = join(parent, name);
  for (let f = 0; f < folders; f++) {
    const folder = join(root, `folder-${String(f).padStart(4, "0")}`);
    mkdirSync(folder, { recursive: true });
    for (let i = 0; i < files; i++) {
      writeFileSync(join(folder, `file-${i}.${i % 3 === 0 ? "jpg" : "txt"}`), "x".repeat(i % 7));
    }
  }
  return root;
}

function catalogueFile(home) {
  return join(home, ".local/share", BUNDLE_FOLDER, "tolvane-catalogue.sqlite3");
}

function sql(home, statement) {
  return execFileSync(
    "sqlite3",
    // The application's short connections may hold a lock for a moment: wait, as they do.
    ["-batch", "-noheader", "-cmd", ".timeout 5000", catalogueFile(home), statement],
    {
      encoding: "utf8",
    },
  ).trim();
}

// What must stay whole of one saved scan: its session, its rows per table, its search state.
function scanState(home, scanId) {
  const quoted = `'${scanId.replaceAll("'", "''")}'`;
  return sql(
    home,
    `SELECT s.saved_at, s.entries,
       (SELECT count(*) FROM entries WHERE scan_id = s.id),
       (SELECT total(size_bytes) FROM entries WHERE scan_id = s.id),
       (SELECT count(*) FROM folder_stats WHERE scan_id = s.id),
       (SELECT count(*) FROM storage_categories WHERE scan_id = s.id),
       (SELECT count(*) FROM duplicate_groups WHERE scan_id = s.id),
       (SELECT x.saved_at = s.saved_at AND x.indexable = 1 FROM entry_search_scans x
          WHERE x.scan_id = s.id)
     FROM scan_sessions s WHERE s.id = ${quoted}`,
  );
}

// Scans `path` and saves it, both in the page: the result never crosses the driver. With
// `wait` false the save is only started.
async function scanAndSave(driver, path, scanId, { wait = true } = {}) {
  return driver.executeAsyncScript(
    `const [path, scanId, wait, done] = arguments;
     const bridge = window.__TOLVANE__;
     bridge.invoke("start_scan", { scanId, path }).then((result) => {
       const saved = bridge.invoke("import_catalogue_scan", {
         scanId, result, syncStatus: "pending" });
       if (!wait) return done({ ok: true, entries: result.entries.length });
       saved.then((session) => done({ ok: true, session }), (error) => done({ ok: false, error }));
     }, (error) => done({ ok: false, error: String(error) }));`,
    path,
    scanId,
    wait,
  );
}

async function searchHits(driver, scanId, query) {
  const reply = await invoke(driver, "search_catalogue_entries", {
    scanId,
    query,
    limit: 50,
  });
  assert.equal(reply.ok, true, reply.error);
  return reply.value.map((match) => match.entry.relativePath);
}

describe("a save killed part way", { timeout: 30 * 60_000 }, () => {
  let home;
  let drive;
  let other;
  let before_;
  before(async () => {
    const base = mkdtempSync(join(process.env.TOLVANE_E2E_TMP, "kill-"));
    drive = makeTree(base, "Big", FOLDERS, FILES_PER_FOLDER);
    other = makeTree(base, "Small", 5, 10);
    home = makeHome();
    const app = await startAttachedApp({ home });
    try {
      app.driver.manage().setTimeouts({ script: 10 * 60_000 });
      for (const [path, id] of [
        [other, "small"],
        [drive, "big-1"],
      ]) {
        const saved = await scanAndSave(app.driver, path, id);
        assert.equal(saved.ok, true, saved.error);
      }
      before_ = {
        small: scanState(home, "small"),
        big: scanState(home, "big-1"),
        hits: await searchHits(app.driver, "big-1", "file-42"),
        smallHits: await searchHits(app.driver, "small", "file-3"),
      };
    } finally {
      await app.quit();
    }
    assert.match(before_.big, new RegExp(`\\|${FOLDERS * (FILES_PER_FOLDER + 1) + 1}\\|`));
    assert.ok(before_.hits.length > 0);
  });

  // Each point in the order the save passes them: after the earlier session's rows are deleted,
  // after the entry rows, with every row and index written just before the commit, and just
  // after the commit, before the command answers.
  for (const [stage, kept] of [
    ["delete replaced sessions, insert session", "big-1"],
    ["entry rows", "big-1"],
    ["secondary entry indexes", "big-1"],
    ["commit", "big-2"],
  ]) {
    test(`after "${stage}" leaves ${kept} whole`, async () => {
      const killed = await startAttachedApp({
        home,
        env: { TOLVANE_E2E_HOLD_SAVE_AFTER: stage },
      });
      try {
        killed.driver.manage().setTimeouts({ script: 10 * 60_000 });
        const started = await scanAndSave(killed.driver, drive, "big-2", {
          wait: false,
        });
        assert.equal(started.ok, true, started.error);
        const deadline = Date.now() + HOLD_WITHIN_MS;
        while (!killed.log.includes(`save held after: ${stage}`)) {
          assert.ok(Date.now() < deadline, `the save never reached "${stage}":\n${killed.log}`);
          await sleep(100);
        }
        process.kill(killed.appProcess.child.pid, "SIGKILL");
        // The process handles are unreferenced: a timer keeps the test running meanwhile.
        while (killed.appProcess.running) await sleep(50);
        assert.equal((await killed.ended).signal, "SIGKILL");
      } finally {
        await killed.quit();
      }

      const app = await startAttachedApp({ home });
      try {
        assert.equal(sql(home, "PRAGMA integrity_check"), "ok");
        assert.equal(sql(home, "PRAGMA foreign_key_check"), "");
        assert.equal(scanState(home, "small"), before_.small);
        const gone = kept === "big-1" ? "big-2" : "big-1";
        assert.equal(scanState(home, gone), "");
        // The same rows and a search index in step; a new scan has its own saved time.
        const state = scanState(home, kept).split("|");
        assert.deepEqual(state.slice(1), before_.big.split("|").slice(1));
        if (kept === "big-1") assert.equal(state[0], before_.big.split("|")[0]);
        assert.equal(
          sql(home, "SELECT count(*) FROM sqlite_master WHERE name LIKE 'idx_entries_%'"),
          "2",
        );
        assert.deepEqual(await searchHits(app.driver, kept, "file-42"), before_.hits);
        assert.deepEqual(await searchHits(app.driver, "small", "file-3"), before_.smallHits);
      } finally {
        await app.quit();
      }
    });
  }

  test("then saved in full, replaces the one saved before", async () => {
    const app = await startAttachedApp({ home });
    try {
      app.driver.manage().setTimeouts({ script: 10 * 60_000 });
      const saved = await scanAndSave(app.driver, drive, "big-3");
      assert.equal(saved.ok, true, saved.error);
      assert.equal(scanState(home, "big-2"), "");
      const state = scanState(home, "big-3").split("|");
      const earlier = before_.big.split("|");
      assert.deepEqual(state.slice(1), earlier.slice(1));
      assert.deepEqual(await searchHits(app.driver, "big-3", "file-42"), before_.hits);
      assert.equal(scanState(home, "small"), before_.small);
    } finally {
      await app.quit();
    }
    assert.equal(sql(home, "PRAGMA integrity_check"), "ok");
  });

  // The delete answers once the session is gone; its entry rows go afterwards, a chunk per
  // transaction. Killed after the first chunk, the next start finishes them.
  test("a delete killed during its purge is finished at the next start", async () => {
    const killed = await startAttachedApp({
      home,
      env: { TOLVANE_E2E_HOLD_SAVE_AFTER: "entry purge chunk" },
    });
    try {
      killed.driver.manage().setTimeouts({ script: 10 * 60_000 });
      const deleted = await invoke(killed.driver, "delete_catalogue_scan", { scanId: "big-3" });
      assert.equal(deleted.ok, true, deleted.error);
      const deadline = Date.now() + HOLD_WITHIN_MS;
      while (!killed.log.includes("save held after: entry purge chunk")) {
        assert.ok(Date.now() < deadline, `the purge never held:\n${killed.log}`);
        await sleep(100);
      }
      // Gone for every reader, though rows remain.
      assert.deepEqual(await searchHits(killed.driver, "big-3", "file-42"), []);
      const children = await invoke(killed.driver, "list_catalogue_folder_children", {
        scanId: "big-3",
        folderPath: ".",
      });
      assert.deepEqual(children.value, []);
      process.kill(killed.appProcess.child.pid, "SIGKILL");
      while (killed.appProcess.running) await sleep(50);
      assert.equal((await killed.ended).signal, "SIGKILL");
    } finally {
      await killed.quit();
    }
    assert.equal(sql(home, "SELECT scan_id FROM entry_purges"), "big-3");
    const left = Number(sql(home, "SELECT count(*) FROM entries WHERE scan_id = 'big-3'"));
    assert.ok(left > 0 && left < FOLDERS * (FILES_PER_FOLDER + 1), `${left} rows left`);

    const app = await startAttachedApp({ home });
    try {
      const deadline = Date.now() + HOLD_WITHIN_MS;
      while (sql(home, "SELECT count(*) FROM entry_purges") !== "0") {
        assert.ok(Date.now() < deadline, "the purge was not finished at start");
        await sleep(200);
      }
      assert.equal(sql(home, "SELECT count(*) FROM entries WHERE scan_id = 'big-3'"), "0");
      assert.equal(sql(home, "PRAGMA integrity_check"), "ok");
      assert.equal(sql(home, "PRAGMA foreign_key_check"), "");
      assert.equal(scanState(home, "small"), before_.small);
      assert.deepEqual(await searchHits(app.driver, "small", "file-3"), before_.smallHits);
    } finally {
      await app.quit();
    }
  });
});
