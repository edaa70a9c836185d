// The thumbnail phase of a sync, in the automation build's main window: the thumbnail corpus's
// 10,000 small JPEGs as a drive, saved as a scan and given thumbnails by
// generate_local_thumbnails ("complete"), then one untimed pass of get_cloud_upload_thumbnails so
// every cloud-size file exists. Floor, same launch: that command over the same entries from the
// page, 25 a call, 4 in flight, as the phase reads them. Then a tile sync with thumbnails to the
// workspace stand-in (benchmark mode: it times its own handling; nothing to reuse), from
// "Starting cloud thumbnail upload" to "Cloud thumbnail upload complete", split by the phase's
// "Cloud thumbnail benchmark summary"; and the web process's VmHWM over a sync of 2,000 and one
// of 10,000, each in a fresh app. Run by `scripts/bench ui-thumbnail-upload` under the
// end-to-end tests' session; never a test.
import { randomUUID } from "node:crypto";
import { copyFileSync, linkSync, mkdirSync, readdirSync, realpathSync } from "node:fs";
import { availableParallelism, loadavg } from "node:os";
import { join } from "node:path";
import { launchApp, makeHome, startWorkspace } from "../tests/e2e/harness.mjs";
import { peaks, processes, resetPeaks } from "./procfs.mjs";
import { beforeLaunch, inPage, printRows, signedInAtTile } from "./ui_bench.mjs";

const corpus = process.env.TOLVANE_BENCH_SMALL_JPEGS;
if (!corpus) throw new Error("TOLVANE_BENCH_SMALL_JPEGS names the folder of small JPEGs");
const USER = "bench-user";
const SIZES = [2_000, 10_000];
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const PHASE_START = "Starting cloud thumbnail upload";
const PHASE_END = "Cloud thumbnail upload complete";
const SUMMARY = "Cloud thumbnail benchmark summary";
// The service functions of the phase; its signed uploads count as "upload" and their
// preflights (with the few of the calls before it) as "preflight".
const PHASE_FUNCTIONS = [
  "files:reusableR2ThumbnailsForPaths",
  "r2:createThumbnailPackUploadUrl",
  "files:attachR2ThumbnailBatch",
  "r2:createThumbnailManifestUploadUrl",
  "scans:completeThumbnailSync",
];

/** A drive of hard links to the corpus's first `count` files, in its folders' order. */
function linkDrive(count) {
  const root = join(process.env.TOLVANE_E2E_TMP, "drives", `thumbs-${count}`);
  let made = 0;
  for (const folder of readdirSync(corpus).sort()) {
    for (const name of readdirSync(join(corpus, folder)).sort()) {
      if (made === count) return root;
      mkdirSync(join(root, folder), { recursive: true });
      try {
        linkSync(join(corpus, folder, name), join(root, folder, name));
      } catch (error) {
        // A corpus on another file system is copied.
        if (error.code !== "EXDEV") throw error;
        copyFileSync(join(corpus, folder, name), join(root, folder, name));
      }
      made += 1;
    }
  }
  if (made < count) throw new Error(`${corpus} holds ${made} files, not ${count}`);
  return root;
}

// Page code: the cloud-size thumbnails of `entries` read as the phase reads them.
const READ_ALL = `
  const readAll = async (scanId, rootPath, entries) => {
    const chunks = [];
    for (let i = 0; i < entries.length; i += 25) chunks.push(entries.slice(i, i + 25));
    let next = 0;
    let items = 0;
    let bytes = 0;
    const worker = async () => {
      while (next < chunks.length) {
        const chunk = chunks[next++];
        const answer = await window.__TOLVANE__.invoke("get_cloud_upload_thumbnails",
          { scanId, rootPath, entries: chunk, generateMissing: false });
        items += answer.length;
        for (const item of answer) bytes += item.thumbnail.sizeBytes;
      }
    };
    const started = performance.now();
    await Promise.all([0, 1, 2, 3].map(worker));
    return { ms: performance.now() - started, items, bytes };
  };`;

/**
 * Saves each drive (its scan id set on it) with its thumbnails and cloud-size files; answers
 * the floor, read over the largest drive's files (all JPEGs: the phase's candidates).
 */
function prepare(home, drives) {
  return beforeLaunch(home, async (driver) => {
    let floor;
    for (const drive of drives) {
      drive.scanId = randomUUID();
      const saved = await inPage(
        driver,
        `const [scanId, path] = args;
         const bridge = window.__TOLVANE__;
         const result = await bridge.invoke("start_scan", { scanId, path });
         await bridge.invoke("import_catalogue_scan", { scanId, result, syncStatus: "pending" });
         const made = await bridge.invoke("generate_local_thumbnails",
           { scanId, rootPath: path, entries: result.entries, resourceMode: "complete" });
         window.__benchFiles = result.entries.filter((e) => !e.isDirectory);
         return { made, files: window.__benchFiles.length };`,
        drive.scanId,
        drive.root,
      );
      if (saved.files !== drive.count || saved.made.failed > 0)
        throw new Error(`${drive.root}: ${JSON.stringify(saved)}`);
      // The untimed pass makes every cloud-size file; the floor's pass then reads them.
      const passes = await inPage(
        driver,
        `${READ_ALL}
         const untimed = await readAll(args[0], args[1], window.__benchFiles);
         const timed = args[2] ? await readAll(args[0], args[1], window.__benchFiles) : null;
         return { untimed, timed };`,
        drive.scanId,
        drive.root,
        drive.count === Math.max(...SIZES),
      );
      if (passes.untimed.items !== drive.count)
        throw new Error(`${drive.root}: ${passes.untimed.items} cloud-size thumbnails`);
      if (passes.timed) floor = passes.timed;
    }
    return floor;
  });
}

/** One tile sync with thumbnails in a fresh app: the phase's stamps, its summary, the peak. */
async function syncDrive(home, standin, drive) {
  const app = await launchApp({ home, workspace: standin });
  try {
    const { driver } = app;
    await driver.manage().setTimeouts({ script: 600_000 });
    const tile = await signedInAtTile(driver, drive.name, USER, true);
    const pids = processes(realpathSync(process.env.TOLVANE_APP));
    await standin.control("benchmark", { on: true });
    resetPeaks(pids);
    // The page stamps the phase's log lines as they are written and the first look that finds
    // "synced"; one long script of the whole sync is not answered by the driver.
    await driver.executeScript(
      `const [selector, scanId, watched] = arguments;
       const bench = (window.__benchThumbs = { stamps: {}, details: {} });
       const info = console.info.bind(console);
       console.info = (...line) => {
         const name = String(line[0]).replace("[tolvane sync] ", "");
         if (watched.includes(name)) {
           bench.stamps[name] = performance.now();
           bench.details[name] = line[1];
         }
         info(...line);
       };
       document.querySelector(selector).click();
       const look = async () => {
         const sessions = await window.__TOLVANE__.invoke("list_catalogue_scan_sessions", {});
         const status = sessions.find((s) => s.id === scanId)?.syncStatus;
         if (status === "synced") bench.done = true;
         else if (status === "failed") bench.failed = true;
         else setTimeout(look, 250);
       };
       look();`,
      tile,
      drive.scanId,
      [PHASE_START, PHASE_END, SUMMARY],
    );
    let bench;
    for (;;) {
      await sleep(500);
      bench = await driver.executeScript("return window.__benchThumbs");
      if (bench.failed) throw new Error("the sync failed");
      if (bench.done) break;
    }
    const peak = peaks(pids).web;
    const { benchmark } = await standin.control("counters");
    return {
      phaseMs: bench.stamps[PHASE_END] - bench.stamps[PHASE_START],
      summary: bench.details[SUMMARY],
      benchmark,
      peak,
    };
  } catch (error) {
    error.message += `\n--- application output ---\n${app.log.slice(-4000)}`;
    throw error;
  } finally {
    await app.quit();
  }
}

const loadStart = loadavg();
const home = makeHome();
const drives = SIZES.map((count) => ({ count, name: `thumbs-${count}`, root: linkDrive(count) }));
const floor = await prepare(home, drives);
const standin = await startWorkspace();
const runs = {};
try {
  // Different drives: the stand-in has nothing to reuse for either.
  for (const drive of drives) runs[drive.count] = await syncDrive(home, standin, drive);
} finally {
  await standin.stop();
}
const loadEnd = loadavg();

const big = runs[Math.max(...SIZES)];
const small = runs[Math.min(...SIZES)];
const { summary, benchmark, phaseMs } = big;
const count = Math.max(...SIZES);
const handled = (paths) =>
  paths.reduce((sum, path) => sum + (benchmark.handlingMsByPath[path] ?? 0), 0);
const uploadHandling = handled(["upload", "preflight"]);
const serviceHandling = handled(PHASE_FUNCTIONS);
const timedMs = summary.readMs + summary.assembleMs + summary.uploadMs + summary.serviceMs;
const otherMs = phaseMs - timedMs;
// The transfers are what the PUTs and service calls took beyond the stand-in's handling, so
// the phase less reads, handling and transfers is the assembly and the untimed rest.
const transfers = summary.uploadMs + summary.serviceMs - uploadHandling - serviceHandling;
const ownMs = phaseMs - summary.readMs - uploadHandling - serviceHandling - transfers;
const ownShare = ownMs / phaseMs;
const peakRatio = big.peak / small.peak;
const cores = availableParallelism();
const goal = (met, text) => (cores >= 8 ? `${text}: ${met ? "met" : "not met"}` : text);
const ms = (v) => `${v.toFixed(0)} ms`;
const mib = (v) => `${(v / 1024 / 1024).toFixed(0)} MiB`;
const rate = (n, v) => `${((n / v) * 1000).toFixed(0)} thumbnails/s`;
const load = (l) => l.map((v) => v.toFixed(2)).join(" ");
const calledPaths = Object.entries(benchmark.byPath)
  .filter(([path]) => PHASE_FUNCTIONS.includes(path) || path === "upload")
  .map(([path, n]) => `${path} ${n}`)
  .join(", ");
printRows("thumbnail upload benchmark", [
  [
    "corpus",
    `${count.toLocaleString("en")} small JPEGs of ${corpus}, ` +
      `${(floor.bytes / 1e6).toFixed(0)} MB of cloud-size thumbnails`,
  ],
  ["load average at the start / end", `${load(loadStart)} / ${load(loadEnd)}`],
  ["phase calls", calledPaths],
  [
    "floor: get_cloud_upload_thumbnails from the page, 25 a call, 4 in flight",
    `${ms(floor.ms)} (${rate(count, floor.ms)})`,
  ],
  [
    `phase "${PHASE_START}" to "${PHASE_END}"`,
    `${ms(phaseMs)} (${rate(count, phaseMs)}, ${(phaseMs / floor.ms).toFixed(2)}x the floor)`,
  ],
  ["  reads (get_cloud_upload_thumbnails)", ms(summary.readMs)],
  ["  pack assembly (Base64 decode, concatenation)", ms(summary.assembleMs)],
  [`  PUTs (${summary.packs} packs, the manifest)`, ms(summary.uploadMs)],
  ["    of which stand-in handling (with preflights)", ms(uploadHandling)],
  ["  service calls", ms(summary.serviceMs)],
  ["    of which stand-in handling", ms(serviceHandling)],
  ["  other (matching, progress, manifest items, frames)", ms(otherMs)],
  [
    "interface's own share (phase less reads, stand-in handling, transfers)",
    `${ms(ownMs)}, ${(ownShare * 100).toFixed(1)} %`,
  ],
  [
    "web process VmHWM over a sync of 2,000 / 10,000",
    `${mib(small.peak)} / ${mib(big.peak)} (${peakRatio.toFixed(2)}x)`,
  ],
  [
    `goals (${cores} cores${cores >= 8 ? "" : ", fewer than 8: printed only"})`,
    `${goal(ownShare <= 0.1, `own share ${(ownShare * 100).toFixed(1)} % (<= 10 %)`)}; ` +
      `${goal(peakRatio <= 1.2, `VmHWM ${peakRatio.toFixed(2)}x (<= 1.2x)`)}`,
  ],
]);
