// Folder pictures in the automation build's main window: a folder of 300 JPEGs whose primaries
// and display copies were made beforehand, opened in the icon view, from the "Details" click
// until the 160 rendered tiles have picture addresses. Floor: the loader's own wait for its
// window to reach 160 (500 ms) plus one chunk of 8 through get_local_display_thumbnails alone.
// It also counts the entries that only the repair pass gave a picture: those a stale pass held
// when the window grew. Run by `scripts/bench ui-previews`; never a test.
import { execFileSync } from "node:child_process";
import { randomUUID } from "node:crypto";
import { copyFileSync, mkdirSync, realpathSync } from "node:fs";
import { join } from "node:path";
import { launchApp, makeHome } from "../tests/e2e/harness.mjs";
import { peaks, processes, resetPeaks, status } from "./procfs.mjs";
import {
  goal,
  heartbeat,
  inPage,
  median,
  PAGE_WAITS,
  saveBeforeLaunch,
  worst,
} from "./ui_bench.mjs";

const RUNS = Number(process.env.TOLVANE_BENCH_RUNS ?? 20);
const PHOTOS = 300;
const RENDERED = 160;
const WINDOW_WAIT_MS = 500;
const STALL_MS = 100;

const PAGE_HELPERS = `${PAGE_WAITS}
  const pictured = () => [...document.querySelectorAll(".browser-icon-grid [data-browser-row] img")]
    .filter((img) => img.getAttribute("src").startsWith("data:image/jpeg;base64,")).length;
`;

// After each load of the page: the stall heartbeat.
const INSTALL = heartbeat(STALL_MS);

const ms = (v) => `${v.toFixed(1)} ms`;
const mib = (v) => `${(v / 1024 / 1024).toFixed(1)} MiB`;

const home = makeHome();
const root = join(process.env.TOLVANE_E2E_TMP, "bench-photos", "Photos");
mkdirSync(root, { recursive: true });
const fixture = join(process.env.TOLVANE_E2E_TMP, "bench-photo.jpg");
execFileSync("ffmpeg", [
  ...["-hide_banner", "-loglevel", "error", "-f", "lavfi"],
  ...["-i", "testsrc2=size=1200x800", "-frames:v", "1", fixture],
]);
for (let i = 0; i < PHOTOS; i++) {
  copyFileSync(fixture, join(root, `IMG_${String(i).padStart(4, "0")}.jpg`));
}

// The scan, its primaries and display copies, made before the measured launch.
const summary = await saveBeforeLaunch(
  home,
  `const scanId = args[0];
   const result = await bridge.invoke("start_scan", { scanId, path: args[1] });
   await bridge.invoke("import_catalogue_scan", { scanId, result, syncStatus: "pending" });
   return bridge.invoke("generate_local_thumbnails",
     { scanId, rootPath: args[1], entries: result.entries, resourceMode: "complete" });`,
  randomUUID(),
  root,
);
if (summary.generated + summary.cached !== PHOTOS) {
  throw new Error(`previews made beforehand: ${JSON.stringify(summary)}`);
}

const app = await launchApp({ home });
try {
  const { driver } = app;
  await driver.manage().setTimeouts({ script: 900_000 });
  const pids = processes(realpathSync(process.env.TOLVANE_APP));
  const times = [];
  const gaps = [];
  const repaired = [];
  const floors = [];
  let scanId = null;
  const rssBefore = status(pids.web, "VmRSS");
  resetPeaks(pids);

  for (let run = 0; run < RUNS; run++) {
    // A fresh page each run: the pictures are kept for the page's life.
    await driver.navigate().refresh();
    const outcome = await inPage(
      driver,
      `${PAGE_HELPERS}
       await until(() => card("Photos") && !document.getElementById("startup-splash"));
       // The library's own reads after start-up are not the folder's.
       await until(() => performance.getEntriesByName("tolvane-library-extras").length > 0);
       const skip = buttonIn(document, "Skip Tour");
       if (skip) skip.click();
       ${INSTALL}
       await painted();
       window.__benchHeartbeat.gaps = [];
       const started = performance.now();
       buttonIn(card("Photos"), "Details").click();
       await until(() => document.querySelector("[role=toolbar]") && buttonIn(document, "Icon view"));
       buttonIn(document, "Icon view").click();

       await until(() => pictured() >= ${RENDERED});
       await painted();
       const elapsed = performance.now() - started;
       const stalls = window.__benchHeartbeat.gaps;
       // The repair pass runs 500 ms after the window's last change.
       await new Promise((resolve) => setTimeout(resolve, 1500));
       const repaired = performance.getEntriesByName("tolvane-thumbnail-repair")
         .reduce((n, mark) => n + mark.detail.answered, 0);
       return { elapsed, stalls, repaired,
         scanId: window.__TOLVANE_TEST__.windowState().openScanId };`,
    );
    scanId = outcome.scanId;
    times.push(outcome.elapsed);
    gaps.push(...outcome.stalls);
    repaired.push(outcome.repaired);
  }
  const memory = peaks(pids);

  const paths = Array.from({ length: 8 }, (_, i) => `IMG_${String(i).padStart(4, "0")}.jpg`);
  for (let run = 0; run < 5; run++) {
    floors.push(
      await inPage(
        driver,
        `const started = performance.now();
         await window.__TOLVANE__.invoke("get_local_display_thumbnails",
           { scanId: args[0], relativePaths: args[1] });
         return performance.now() - started;`,
        scanId,
        paths,
      ),
    );
  }
  const floor = WINDOW_WAIT_MS + median(floors);
  const runsWithRepairs = repaired.filter((n) => n > 0).length;
  const rows = [
    ["runs", `${RUNS}; ${PHOTOS} JPEGs, ${RENDERED} rendered`],
    [
      "Details click to 160 pictures",
      `${ms(median(times))} median, ${ms(worst(times))} worst ${goal(median(times) <= 750, "<= 750 ms")}`,
    ],
    ["  floor (500 ms + one chunk of 8)", `${ms(floor)} (chunk ${ms(median(floors))} median)`],
    [
      "  stalls over 100 ms",
      gaps.length === 0 ? "none" : `${gaps.length}, longest ${ms(worst(gaps))}`,
    ],
    [
      "pictures only from the repair pass",
      `${runsWithRepairs} of ${RUNS} runs; ${median(repaired)} median, ${worst(repaired)} worst per run`,
    ],
    [
      "web process VmHWM over the RSS before",
      `+${mib(memory.web - rssBefore)} (${mib(rssBefore)} before)`,
    ],
  ];
  const width = Math.max(...rows.map(([k]) => k.length));
  console.log("folder pictures benchmark");
  for (const [k, v] of rows) console.log(`${k.padEnd(width)}  ${v}`);
} finally {
  await app.quit();
}
