// The scan upload of a drive-sized scan, in the automation build's main window: the tree's scan
// saved with import_catalogue_scan, then the tile's sync (thumbnails off) to the workspace
// stand-in, which in its benchmark mode only counts the records and times its own handling.
// Click to "synced", split by the upload's timing lines; the main window's web process VmHWM
// after the load and at the end. Floor, same run: the same calls sent from Node through the
// official client (upload_floor.mjs). Run by `scripts/bench ui-upload` under the end-to-end
// tests' session; never a test.
import { randomUUID } from "node:crypto";
import { availableParallelism } from "node:os";
import { basename } from "node:path";
import { realpathSync } from "node:fs";
import { launchApp, makeHome, startWorkspace } from "../tests/e2e/harness.mjs";
import { peaks, processes, resetPeaks } from "./procfs.mjs";
import { printRows, saveBeforeLaunch, signedInAtTile, standinControl } from "./ui_bench.mjs";
import { floorCalls, sendFloor } from "./upload_floor.mjs";

const tree = process.env.TOLVANE_BENCH_TREE;
if (!tree) throw new Error("TOLVANE_BENCH_TREE names the tree to scan");
const DRIVE = basename(tree);
const USER = "bench-user";
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const home = makeHome();
const scanId = randomUUID();
const entries = await saveBeforeLaunch(
  home,
  `const result = await bridge.invoke("start_scan", { scanId: args[0], path: args[1] });
   await bridge.invoke("import_catalogue_scan", { scanId: args[0], result, syncStatus: "pending" });
   return result.entries.length;`,
  scanId,
  tree,
);

const standin = await startWorkspace();
const control = standinControl(standin);
const perfMs = (log, label) => {
  const line = log.split("\n").find((l) => l.includes(`[tolvane perf] ${label}: `));
  return line ? Number(line.split(`${label}: `)[1].replace(/ms.*/, "")) : NaN;
};

let app;
let measured;
try {
  app = await launchApp({ home, workspace: standin });
  const { driver } = app;
  await driver.manage().setTimeouts({ script: 3_600_000 });
  const tile = await signedInAtTile(driver, DRIVE, USER, false);
  await control("benchmark", { on: true });
  const pids = processes(realpathSync(process.env.TOLVANE_APP));
  resetPeaks(pids);
  // The timing lines as they come (the log keeps only its tail), and the peak once the load's
  // line is out, read while the sync goes on.
  const perfLines = new Set();
  let afterLoad = NaN;
  let watching = true;
  // Whole lines only: the last one may still be coming.
  const collect = () => {
    for (const line of app.log.split("\n").slice(0, -1))
      if (line.includes("[tolvane perf] cloud sync")) perfLines.add(line);
  };
  const watch = (async () => {
    while (watching) {
      collect();
      if (Number.isNaN(afterLoad) && [...perfLines].some((l) => l.includes("cloud sync load: ")))
        afterLoad = peaks(pids).web;
      await sleep(50);
    }
  })();
  let wall;
  try {
    // The page stamps the click and the first look that finds "synced"; one long script of
    // the whole sync is not answered by the driver.
    await driver.executeScript(
      `const [selector, scanId] = arguments;
       const bench = (window.__benchUpload = { started: performance.now() });
       document.querySelector(selector).click();
       const look = async () => {
         const sessions = await window.__TOLVANE__.invoke("list_catalogue_scan_sessions", {});
         const status = sessions.find((s) => s.id === scanId)?.syncStatus;
         if (status === "synced") bench.wall = performance.now() - bench.started;
         else if (status === "failed") bench.failed = true;
         else setTimeout(look, 100);
       };
       look();`,
      tile,
      scanId,
    );
    for (;;) {
      await sleep(500);
      const bench = await driver.executeScript("return window.__benchUpload");
      if (bench.failed) throw new Error("the sync failed");
      if (bench.wall !== undefined) {
        wall = bench.wall;
        break;
      }
    }
  } finally {
    watching = false;
    await watch;
    collect();
  }
  const end = peaks(pids).web;
  const { benchmark } = await control("counters");
  measured = {
    wall,
    afterLoad,
    end,
    benchmark,
    log: [...perfLines].join("\n"),
  };
} catch (error) {
  if (app) error.message += `\n--- application output ---\n${app.log.slice(-4000)}`;
  throw error;
} finally {
  await app?.quit();
}

try {
  const { wall, afterLoad, end, benchmark, log } = measured;
  // The floor sends the calls the sync made, each function as often, to the same stand-in.
  const calls = await floorCalls(tree, benchmark.byPath);
  await control("reset");
  await control("benchmark", { on: true });
  const { token } = await control("mint", { userId: USER });
  const floorMs = await sendFloor(standin.url, token, calls);
  const floorStandin = (await control("counters")).benchmark;

  const ms = (v) => `${v.toFixed(0)} ms`;
  const mib = (v) => `${(v / 1024 / 1024).toFixed(0)} MiB`;
  const load = perfMs(log, "cloud sync load");
  const records = perfMs(log, "cloud sync records less service waits");
  const groups = perfMs(log, "cloud sync computeDuplicateGroups");
  const waits = perfMs(log, "cloud sync service waits");
  const other = wall - load - records - groups - waits;
  const lessLoad = wall - load;
  const cores = availableParallelism();
  const goal = (met, text) => (cores >= 8 ? `${text}: ${met ? "met" : "not met"}` : text);
  const calledPaths = Object.entries(benchmark.byPath)
    .map(([path, n]) => `${path} ${n}`)
    .join(", ");
  printRows("scan upload benchmark", [
    ["scan", `${entries.toLocaleString("en")} entries of ${tree}, thumbnails off`],
    ["stand-in calls", calledPaths],
    ['click to "synced"', ms(wall)],
    ["  load (entries read, totals)", ms(load)],
    ["  records, less service waits", ms(records)],
    ["  computeDuplicateGroups", ms(groups)],
    ["  service waits", ms(waits)],
    ["    of which stand-in handling", ms(benchmark.handlingMs)],
    ["  other (status, progress, frames)", ms(other)],
    ["floor: the same calls from Node, official client", ms(floorMs)],
    ["  of which stand-in handling", ms(floorStandin.handlingMs)],
    ["web process VmHWM after the load / at the end", `${mib(afterLoad)} / ${mib(end)}`],
    [
      `goals (${cores} cores${cores >= 8 ? "" : ", fewer than 8: printed only"})`,
      `${goal(lessLoad <= 1.5 * floorMs, `sync less load ${(lessLoad / floorMs).toFixed(2)}x floor (<= 1.5x)`)}; ` +
        `${goal(end <= 1.25 * afterLoad, `final VmHWM ${(end / afterLoad).toFixed(2)}x after load (<= 1.25x)`)}`,
    ],
  ]);
} finally {
  await standin.stop();
}
