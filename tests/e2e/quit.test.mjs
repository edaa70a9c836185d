// Quitting while a thumbnail batch runs its children, and restarting: the application ends by
// itself with status 0, leaves no process, partial file or Quick Look folder behind, and what
// the page stored just before is there at the next start. The children are stand-ins that
// never finish: an "ffmpeg" on PATH and a freedesktop thumbnailer that Quick Look runs.
import assert from "node:assert/strict";
import {
  chmodSync,
  existsSync,
  mkdirSync,
  readdirSync,
  readFileSync,
  writeFileSync,
} from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { invoke, makeHome, settleWithin, startAttachedApp, waitFor } from "./harness.mjs";
import { makeVolumes, plantScan, scanResultOf } from "./ui.mjs";

const DOCX = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
// The ending's own bound is 2 s; the rest is room for a loaded machine to end a process.
const QUIT_WITHIN_MS = 5000;

function writeScript(path, text) {
  writeFileSync(path, `#!/bin/sh\n${text}\n`);
  chmodSync(path, 0o755);
}

// A HOME whose ffmpeg and document thumbnailer hang until killed, each marked by its sleep time.
function hangingMakersHome() {
  const home = makeHome();
  const bin = join(home, "bin");
  mkdirSync(bin);
  writeScript(join(bin, "ffmpeg"), 'if [ "$1" = -version ]; then exit 0; fi\nexec sleep 301');
  writeScript(join(bin, "hang-thumbnailer"), "exec sleep 302");
  const thumbnailers = join(home, ".local/share/thumbnailers");
  mkdirSync(thumbnailers, { recursive: true });
  writeFileSync(
    join(thumbnailers, "hang.thumbnailer"),
    "[Thumbnailer Entry]\n" +
      `Exec=${join(bin, "hang-thumbnailer")} %i %o\n` +
      `MimeType=${DOCX};application/zip;text/plain;application/octet-stream;\n`,
  );
  const runtime = join(home, "runtime");
  mkdirSync(runtime, { mode: 0o700 });
  const env = { PATH: `${bin}:${process.env.PATH}`, XDG_RUNTIME_DIR: runtime };
  return { home, env, quicklookParent: join(runtime, "tolvane") };
}

// Processes of this HOME (by environment) other than the driver: [pid, command line].
function processesOf(app) {
  const needle = Buffer.from(`HOME=${app.home}\0`);
  const driverPid = app.driverProcess.child.pid;
  const found = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name) || Number(name) === driverPid) continue;
    try {
      if (!readFileSync(`/proc/${name}/environ`).includes(needle)) continue;
      found.push([
        Number(name),
        readFileSync(`/proc/${name}/cmdline`, "utf8").replaceAll("\0", " "),
      ]);
    } catch {} // gone, or a zombie
  }
  return found;
}

// A local-storage value set synchronously and an IndexedDB record whose transaction completed.
const storeMarks = (driver, mark) =>
  driver.executeAsyncScript(
    `const [mark, done] = arguments;
     localStorage.setItem("tolvane-e2e-quit-" + mark, mark);
     const open = indexedDB.open("tolvane-e2e-quit", 1);
     open.onupgradeneeded = () => open.result.createObjectStore("marks");
     open.onsuccess = () => {
       const tx = open.result.transaction("marks", "readwrite");
       tx.objectStore("marks").put(mark, mark);
       tx.oncomplete = () => { open.result.close(); done(); };
     };`,
    mark,
  );

const readMarks = (driver, marks) =>
  driver.executeAsyncScript(
    `const [marks, done] = arguments;
     const stored = marks.map((m) => localStorage.getItem("tolvane-e2e-quit-" + m));
     const open = indexedDB.open("tolvane-e2e-quit", 1);
     open.onupgradeneeded = () => open.result.createObjectStore("marks");
     open.onsuccess = () => {
       const all = open.result.transaction("marks").objectStore("marks").getAll();
       all.onsuccess = () => done({ stored, indexed: all.result.sort() });
     };`,
    marks,
  );

// Ends the application through `request` and answers how it ended and how long it took.
async function quitBy(app, request) {
  const asked = Date.now();
  request().catch(() => {}); // the answer may never come back
  const ended = await settleWithin(app.ended, 30_000, null);
  assert.ok(ended, "the application did not end by itself");
  return { code: ended.code, signal: ended.signal, ms: ended.at - asked };
}

test("a quit during a thumbnail batch, and a restart", async (t) => {
  const { home, env, quicklookParent } = hangingMakersHome();
  // Outside the volumes folder, so the main window does not scan it by itself.
  const media = makeVolumes({
    Media: Object.fromEntries(
      ["a-clip.mp4", "b-report.docx", "c-clip.mp4", "d-clip.mp4", "e-report.docx"].map((n) => [
        n,
        `not really ${n}`,
      ]),
    ),
  });
  const root = media.paths.Media;
  const cache = join(home, ".local/share/com.vorlan.tolvane/thumbnails/v1");
  let scanId;

  await t.test("quit while the makers run", async () => {
    const app = await startAttachedApp({ home, env });
    try {
      const { driver } = app;
      ({ scanId } = await plantScan(driver, root));
      const { entries } = scanResultOf(root);
      invoke(driver, "generate_local_thumbnails", {
        scanId,
        rootPath: root,
        entries,
        resourceMode: "complete",
      }).catch(() => {});
      // As many workers as the machine gives run at once: wait for one child of each maker.
      const running = (sleep) => processesOf(app).some(([, line]) => line.startsWith(sleep));
      await waitFor(
        "both makers' children",
        () => running("sleep 301") && running("sleep 302"),
        20_000,
      );
      assert.equal(readdirSync(quicklookParent).length, 1, "the Quick Look folder");

      await storeMarks(driver, "before-quit");
      const ended = await quitBy(app, () => invoke(driver, "quit_app", {}));
      assert.deepEqual([ended.code, ended.signal], [0, null], app.log);
      assert.ok(ended.ms < QUIT_WITHIN_MS, `ended ${ended.ms} ms after the request`);
      // Killed processes may take a moment to go.
      await waitFor("the last process to go", () => processesOf(app).length === 0, 1000).catch(
        () => {},
      );
      assert.deepEqual(processesOf(app), [], "a process outlived the application");
      assert.deepEqual(readdirSync(quicklookParent), [], "a Quick Look folder was left");
      const partial = existsSync(cache)
        ? readdirSync(cache).filter((n) => n.startsWith(".partial-"))
        : [];
      assert.deepEqual(partial, []);
    } finally {
      await app.quit();
    }
  });

  await t.test("the next start, then a restart", async () => {
    const app = await startAttachedApp({ home, env });
    try {
      assert.deepEqual(await readMarks(app.driver, ["before-quit"]), {
        stored: ["before-quit"],
        indexed: ["before-quit"],
      });
      // The killed children were the quit's doing, not the files' failures.
      const failures = await invoke(app.driver, "list_local_thumbnail_failures", { scanId });
      assert.equal(failures.ok, true, failures.error);
      assert.deepEqual(failures.value, []);

      await storeMarks(app.driver, "before-restart");
      const networkProcesses = () =>
        processesOf(app)
          .filter(([, line]) => line.includes("WebKitNetworkProcess"))
          .map(([pid]) => pid);
      const before = networkProcesses();
      const restarted = await invoke(app.driver, "plugin:process|restart", {});
      assert.deepEqual(restarted, { ok: true, value: null });
      // The answer comes while the old image is still ending: a session asked for now would
      // reach its inspector and hang. The new image starts a network process of its own.
      await waitFor(
        "the restarted application's network process",
        () => {
          const now = networkProcesses();
          return now.length > 0 && !now.some((pid) => before.includes(pid));
        },
        30_000,
      );
      await app.attach();
      assert.deepEqual(await readMarks(app.driver, ["before-quit", "before-restart"]), {
        stored: ["before-quit", "before-restart"],
        indexed: ["before-quit", "before-restart"],
      });
      const ended = await quitBy(app, () => invoke(app.driver, "quit_app", {}));
      assert.deepEqual([ended.code, ended.signal], [0, null], app.log);
    } finally {
      await app.quit();
    }
  });
});
