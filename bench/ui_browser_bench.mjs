// The catalogue browser on a drive-sized scan, in the automation build's main window: opening
// the scan ("Details" to the first root rows painted), a walk through its folders, and the
// render-limit growth on a 10,000-child folder, each against its floors (the native folder read
// alone, and that read plus the rows as plain DOM), with the page thread's stalls (a
// MessageChannel heartbeat) and the web process's peak memory, with where an open, a step and a
// growth spend their time. Run by `scripts/bench ui-browser` under the end-to-end tests' session;
// never a test.
import { randomUUID } from "node:crypto";
import { basename } from "node:path";
import { realpathSync } from "node:fs";
import { loadavg } from "node:os";
import { launchApp, makeHome } from "../tests/e2e/harness.mjs";
import { peaks, processes, resetPeaks, status } from "./procfs.mjs";
import { heartbeat, inPage, median, PAGE_WAITS, saveBeforeLaunch, worst } from "./ui_bench.mjs";

const tree = process.env.TOLVANE_BENCH_TREE;
if (!tree) throw new Error("TOLVANE_BENCH_TREE names the tree to scan");
const RUNS = Number(process.env.TOLVANE_BENCH_RUNS ?? 20);
const BIG_ROOT = "/media/tolvane-bench/Big";
const STALL_MS = 50;
// The goals: a step and a growth within these of their floors, no stall over STALL_GOAL_MS.
const STEP_GOAL_MS = 50;
const GROWTH_GOAL_MS = 50;
const MEMORY_GOAL_MIB = 150;
const STALL_GOAL_MS = 100;

// Page helpers: the rows, the folder paints and the heartbeat.
const PAGE_HELPERS = `${PAGE_WAITS}
  const rows = () => document.querySelectorAll("[data-browser-row]");
  const opened = () => performance.getEntriesByName("Open folder to browser paint").length;
  // The page's own timings ("[tolvane perf]" measures) that began at or after \`since\`.
  const spent = (since, labels) => Object.fromEntries(labels.map((label) => [label,
    performance.getEntriesByName(label).filter((e) => e.startTime >= since)
      .reduce((sum, e) => sum + e.duration, 0)]));
  const heartbeat = window.__benchHeartbeat;
`;

const ms = (v) => `${v.toFixed(1)} ms`;
const OPEN_PARTS = ["Read root folder children from SQLite", "Build visible file tree"];
const STEP_PARTS = [
  "Read folder children from SQLite",
  "Rebuild catalogue result after folder load",
  "Build visible file tree",
];
/** The median of each part over the runs, as "label m ms" joined. */
const partsText = (runs, names) =>
  Object.entries(names)
    .map(([key, name]) => `${name} ${ms(median(runs.map((run) => run[key])))}`)
    .join(", ");
const mib = (v) => `${(v / 1024 / 1024).toFixed(0)} MiB`;

function bigResult() {
  const entry = (relativePath, isDirectory) => ({
    fileName: relativePath === "." ? "Big" : relativePath.split("/").pop(),
    relativePath,
    extension: isDirectory ? null : "txt",
    sizeBytes: isDirectory ? 0 : 1,
    modifiedAt: "2024-05-01T10:00:00+00:00",
    isDirectory,
    photoExif: null,
    thumbnailR2Key: null,
    thumbnailContentType: null,
    thumbnailSize: null,
  });
  const entries = [entry(".", true), entry("Many", true)];
  for (let i = 0; i < 10_000; i++)
    entries.push(entry(`Many/f${String(i).padStart(5, "0")}.txt`, false));
  return {
    entries,
    errors: [],
    rootPath: BIG_ROOT,
    rootTotalBytes: null,
    rootAvailableBytes: null,
    scannedAt: "2024-05-01T10:00:00+00:00",
    skippedEntries: 0,
  };
}

const home = makeHome();

// The saved scans, written by the application's native save before the measured launch.
await saveBeforeLaunch(
  home,
  `const result = await bridge.invoke("start_scan", { scanId: args[0], path: args[1] });
   await bridge.invoke("import_catalogue_scan", { scanId: args[0], result, syncStatus: "pending" });
   await bridge.invoke("import_catalogue_scan",
     { scanId: args[2], result: args[3], syncStatus: "pending" });`,
  randomUUID(),
  tree,
  randomUUID(),
  bigResult(),
);

const app = await launchApp({ home });
try {
  const { driver } = app;
  await driver.manage().setTimeouts({ script: 900_000 });
  const pids = processes(realpathSync(process.env.TOLVANE_APP));
  const drive = basename(tree);
  await inPage(
    driver,
    `${PAGE_HELPERS}
     await until(() => card(args[0]) && card("Big") && !document.getElementById("startup-splash"));
     const skip = buttonIn(document, "Skip Tour");
     if (skip) skip.click();
     // Gaps of the page thread over 50 ms.
     ${heartbeat(STALL_MS)}`,
    drive,
  );
  const baselineRss = status(pids.web, "VmRSS");
  resetPeaks(pids);

  const stalls = { open: [], walk: [], growth: [] };
  const openTimes = [];
  const openNative = [];
  const openPage = [];
  const walkTimes = [];
  const walkOver = [];
  const growthTimes = [];
  const openParts = [];

  for (let run = 0; run < RUNS; run++) {
    const open = await inPage(
      driver,
      `${PAGE_HELPERS}
       const allDrives = [...document.querySelectorAll("nav[aria-label='Library sources'] button")]
         .find((b) => b.textContent.startsWith("All Drives"));
       allDrives.click();
       await until(() => card(args[0]));
       await painted();
       heartbeat.reset();
       const started = performance.now();
       buttonIn(card(args[0]), "Details").click();
       await until(() => rows().length >= 160);
       await painted();
       const elapsed = performance.now() - started;
       return { elapsed, gaps: heartbeat.take(), parts: spent(started, ${JSON.stringify(OPEN_PARTS)}),
         scanId: window.__TOLVANE_TEST__.windowState().openScanId };`,
      drive,
    );
    openTimes.push(open.elapsed);
    stalls.open.push(...open.gaps);
    openParts.push(open.parts);
    // Floors: the native read alone (parse included), and that read plus 160 plain rows.
    const floor = await inPage(
      driver,
      `const collator = new Intl.Collator();
       let started = performance.now();
       await window.__TOLVANE__.invoke("list_catalogue_folder_children",
         { scanId: args[0], folderPath: "." });
       const native = performance.now() - started;
       started = performance.now();
       const children = await window.__TOLVANE__.invoke("list_catalogue_folder_children",
         { scanId: args[0], folderPath: "." });
       children.sort((a, b) => a.isDirectory !== b.isDirectory ? (a.isDirectory ? -1 : 1)
         : collator.compare(a.fileName, b.fileName));
       const host = document.createElement("div");
       for (const child of children.slice(0, 160)) {
         const row = document.createElement("div");
         row.textContent = child.fileName + " " + child.sizeBytes;
         host.append(row);
       }
       document.body.append(host);
       await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
       const page = performance.now() - started;
       host.remove();
       return { native, page };`,
      open.scanId,
    );
    openNative.push(floor.native);
    openPage.push(floor.page);
  }

  // The walk: depths 1 to 4, Back, Forward and sidebar rows, each click to paint.
  const walk = await inPage(
    driver,
    `${PAGE_HELPERS}
     const scanId = window.__TOLVANE_TEST__.windowState().openScanId;
     const toolbar = () => document.querySelector("[role=toolbar]");
     const folderRow = (index) => [...rows()].filter((row) =>
       row.querySelector(".browser-icon.is-folder"))[index];
     const steps = [];
     // The floor of a step: the native read of the folder it showed.
     const shownFolder = () => {
       const first = rows()[0]?.getAttribute("data-path") ?? ".";
       return first.includes("/") ? first.slice(0, first.lastIndexOf("/")) : ".";
     };
     const step = async (label, act) => {
       const before = opened();
       heartbeat.reset();
       const started = performance.now();
       if (!act()) return;
       await until(() => opened() > before);
       await painted();
       const elapsed = performance.now() - started;
       const gaps = heartbeat.take();
       const parts = spent(started, ${JSON.stringify(STEP_PARTS)});
       const floorStarted = performance.now();
       await window.__TOLVANE__.invoke("list_catalogue_folder_children",
         { scanId, folderPath: shownFolder() });
       steps.push({ label, elapsed, floor: performance.now() - floorStarted, gaps, parts });
     };
     const down = () => {
       const row = folderRow(0);
       if (!row) return null;
       row.querySelector(".browser-name").click();
       return true;
     };
     const history = (text) => () => {
       const button = buttonIn(toolbar(), text);
       if (button.disabled) return null;
       button.click();
       return true;
     };
     const sidebar = (index) => () => {
       const buttons = document.querySelectorAll("[role=tree] .sidebar-folder-name");
       const button = buttons[index];
       if (!button) return null;
       button.click();
       return true;
     };
     const plan = [down, down, down, down, history("Back"), history("Back"), history("Forward"),
       sidebar(3), down, down, history("Back"), sidebar(7), down, history("Back"),
       history("Forward"), sidebar(11), down, down, history("Back"), sidebar(15)];
     for (const [index, act] of plan.entries()) await step("step " + (index + 1), act);
     return steps;`,
  );
  for (const step of walk) {
    walkTimes.push(step.elapsed);
    walkOver.push(step.elapsed - step.floor);
    stalls.walk.push(...step.gaps);
  }
  const walkParts = walk.map((step) => step.parts);
  const memory = peaks(pids);

  const growth = await inPage(
    driver,
    `${PAGE_HELPERS}
     const allDrives = [...document.querySelectorAll("nav[aria-label='Library sources'] button")]
       .find((b) => b.textContent.startsWith("All Drives"));
     allDrives.click();
     await until(() => card("Big"));
     buttonIn(card("Big"), "Details").click();
     await until(() => rows().length === 1);
     rows()[0].querySelector(".browser-name").click();
     await until(() => rows().length === 160);
     await painted();
     const times = [];
     const gaps = [];
     const parts = [];
     const main = document.querySelector(".browser-main");
     for (let run = 0; run < args[0]; run++) {
       const before = rows().length;
       const marker = document.querySelector(".browser-end-marker");
       if (!marker) break;
       // The rows reach the DOM when React commits; style and layout are forced right there.
       let committed = 0;
       let laidOut = 0;
       const observer = new MutationObserver(() => {
         if (committed) return;
         committed = performance.now();
         void main.scrollHeight;
         laidOut = performance.now();
       });
       observer.observe(rows()[0].parentElement, { childList: true });
       heartbeat.reset();
       const started = performance.now();
       marker.scrollIntoView();
       await until(() => rows().length > before);
       await painted();
       const ended = performance.now();
       observer.disconnect();
       times.push(ended - started);
       parts.push({ commit: committed - started, layout: laidOut - committed, paint: ended - laidOut });
       gaps.push(...heartbeat.take());
     }
     return { times, gaps, parts };`,
    RUNS,
  );
  growthTimes.push(...growth.times);
  const growthParts = growth.parts;
  stalls.growth.push(...growth.gaps);

  const sum = (values) => values.reduce((a, b) => a + b, 0);
  const stallText = (gaps) =>
    (gaps.length === 0 ? "none" : `longest ${ms(worst(gaps))}, sum ${ms(sum(gaps))}`) +
    ` (goal: none over ${STALL_GOAL_MS} ms${gaps.some((g) => g > STALL_GOAL_MS) ? ": not met" : ": met"})`;
  const goal = (value, limit, unit = "ms") =>
    `goal <= ${limit} ${unit}: ${value <= limit ? "met" : "not met"}`;
  const overMedian = median(walkOver);
  const growthMedian = median(growthTimes);
  const growthWorst = worst(growthTimes);
  const memoryGrowth = (memory.web - baselineRss) / 1024 / 1024;
  const rowsOut = [
    ["runs", `${RUNS}; ${drive}`],
    [
      "open: Details to 160 root rows painted",
      `${ms(median(openTimes))} median, ${ms(worst(openTimes))} worst`,
    ],
    ["  native floor (folder read alone)", ms(median(openNative))],
    ["  page floor (read + 160 plain rows)", ms(median(openPage))],
    [
      "  goals",
      `${(median(openTimes) / median(openPage)).toFixed(2)}x page floor (${goal(median(openTimes) / median(openPage), 2, "x")}), ` +
        `native +${ms(median(openTimes) - median(openNative))} (${goal(median(openTimes) - median(openNative), 250)})`,
    ],
    [
      "  of it (medians)",
      partsText(openParts, { [OPEN_PARTS[0]]: "read", [OPEN_PARTS[1]]: "tree" }),
    ],
    ["  stalls over 50 ms", stallText(stalls.open)],
    [
      `walk: ${walk.length} steps, click to paint`,
      `${ms(median(walkTimes))} median, ${ms(worst(walkTimes))} worst`,
    ],
    [
      "  above each step's native floor",
      `${ms(overMedian)} median, ${ms(worst(walkOver))} worst (${goal(overMedian, STEP_GOAL_MS)})`,
    ],
    [
      "  of a step (medians)",
      partsText(walkParts, {
        [STEP_PARTS[0]]: "read",
        [STEP_PARTS[1]]: "result",
        [STEP_PARTS[2]]: "tree",
      }),
    ],
    ["  stalls over 50 ms", stallText(stalls.walk)],
    [
      `growth: ${growthTimes.length} times, marker to 240 more rows painted`,
      `${ms(growthMedian)} median, ${ms(growthWorst)} worst (${goal(growthMedian, GROWTH_GOAL_MS)} median, ${growthWorst <= GROWTH_GOAL_MS ? "met" : "not met"} worst)`,
    ],
    [
      "  of a growth (medians)",
      `to commit ${ms(median(growthParts.map((p) => p.commit)))}, style + layout ${ms(median(growthParts.map((p) => p.layout)))}, to paint ${ms(median(growthParts.map((p) => p.paint)))}`,
    ],
    ["  stalls over 50 ms", stallText(stalls.growth)],
    [
      "web process: RSS before / peak after open + walk",
      `${mib(baselineRss)} / ${mib(memory.web)} (+${memoryGrowth.toFixed(0)} MiB, ${goal(memoryGrowth, MEMORY_GOAL_MIB, "MiB")})`,
    ],
    [
      "load average (1, 5, 15 min)",
      loadavg()
        .map((v) => v.toFixed(2))
        .join(", "),
    ],
  ];
  const width = Math.max(...rowsOut.map(([k]) => k.length));
  console.log("catalogue browser benchmark");
  for (const [k, v] of rowsOut) console.log(`${k.padEnd(width)}  ${v}`);
} finally {
  await app.quit();
}
