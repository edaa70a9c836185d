// The scan flow on a drive-sized tree, in the automation build's main window: "Add drive", the
// drive's row, "Start Scan", from that click to the headline "Complete" ("Metadata Only"), and
// in "Full Scan" to the previews line; and in "Metadata Only" on to the root folder's rows in the
// browser, with the GTK thread's stalls. Floor: a page script that calls start_scan and then
// import_catalogue_scan through invokeText, the reply text passed on unchanged; reference: the
// same through invoke. Each run gets a fresh HOME; the page thread's stalls come from a 4 ms
// timer chain, the memory from the main window's web process. Run by `scripts/bench ui-scan`
// under the end-to-end tests' session; never a test.
import { execFileSync } from "node:child_process";
import { mkdtempSync, realpathSync, renameSync, rmdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { launchApp, makeHome } from "../tests/e2e/harness.mjs";
import { peaks, processes, resetPeaks, status } from "./procfs.mjs";
import { goal, heartbeat, inPage, PAGE_UNTIL, printRows, stats } from "./ui_bench.mjs";

const tree = process.env.TOLVANE_BENCH_TREE;
if (!tree) throw new Error("TOLVANE_BENCH_TREE names the tree to scan");
const RUNS = Number(process.env.TOLVANE_BENCH_RUNS ?? 3);
const DRIVE = "BenchTree";
const STALL_MS = 50;

// The tree becomes a drive by a rename into a volumes folder on its own file system, and goes
// back when the benchmark ends, however it ends.
const volumes = mkdtempSync(join(dirname(tree), "tolvane-bench-volumes-"));
const drive = join(volumes, DRIVE);
renameSync(tree, drive);
const restore = () => {
  try {
    renameSync(drive, tree);
    rmdirSync(volumes);
  } catch {
    // Already back.
  }
};
process.on("exit", restore);
for (const signal of ["SIGINT", "SIGTERM"]) process.on(signal, () => process.exit(130));

// Gaps of the page thread: a 4 ms timer chain, stamped until `stop`.
const HEARTBEAT = heartbeat(STALL_MS, 4);

const PAGE_HELPERS = `${PAGE_UNTIL}
  const button = (text) =>
    [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === text);`;

async function launch(mode) {
  const app = await launchApp({ home: makeHome(), env: { TOLVANE_VOLUMES_DIR: volumes } });
  const { driver } = app;
  await driver.manage().setTimeouts({ script: 1_800_000 });
  await driver.executeScript(
    `localStorage.setItem("tolvane-auto-index-mounted-drives", "false");
     localStorage.setItem("tolvane-scan-mode-v1", arguments[0]);
     localStorage.setItem("tolvane-onboarding-tour-seen-v1", "true");`,
    mode,
  );
  await driver.navigate().refresh();
  await inPage(
    driver,
    `${PAGE_HELPERS}
     await until(() => !document.getElementById("startup-splash") &&
       window.__TOLVANE_TEST__.windowState().mountedDrives.some((d) => d.name === args[0]));
     button("Skip Tour")?.click();`,
    DRIVE,
  );
  return app;
}

// One run in a fresh HOME: `body` runs in the page with the heartbeat going and answers its
// wall time in ms.
async function measured(mode, body) {
  const app = await launch(mode);
  try {
    const pids = processes(realpathSync(process.env.TOLVANE_APP));
    const baseline = status(pids.web, "VmRSS");
    resetPeaks(pids);
    const { wall, gaps, extra } = await inPage(
      app.driver,
      `${PAGE_HELPERS}
       ${HEARTBEAT}
       const wall = await (async () => { ${body} })();
       return { wall, gaps: beat.stop(), extra: window.__benchExtra ?? null };`,
      drive,
      DRIVE,
    );
    // The flow's own timings, to see where its time goes.
    const steps = app.log
      .split("\n")
      .filter((line) =>
        /\[tolvane perf\]|thumbnail profile .*finished|thumbnail failed|slow thumbnail|thumbnail timing|extension/.test(
          line,
        ),
      );
    return { wall, gaps, extra, baseline, peak: peaks(pids).web, steps };
  } catch (error) {
    // The application's own last words say more than the driver's error.
    error.message += `\n--- application output ---\n${app.log.slice(-4000)}`;
    throw error;
  } finally {
    await app.quit();
  }
}

// The flow as a user clicks it: "Add drive", the drive's row, then `fromStart` (page code that
// clicks "Start Scan" and answers its wall time).
const flowFrom = (fromStart) => `
  button("Add drive").click();
  await until(() => document.querySelector("[aria-label='New scan'] label"));
  const row = [...document.querySelectorAll("[aria-label='New scan'] label")]
    .find((label) => label.textContent.includes(args[1]));
  row.querySelector("input").click();
  await until(() => !button("Start Scan").disabled);
  ${fromStart}`;

// From "Start Scan" to `doneTest`.
const flow = (doneTest) =>
  flowFrom(`
    const started = performance.now();
    button("Start Scan").click();
    const ended = await until(() => ${doneTest});
    return ended - started;`);

const headline = `document.querySelector(".status-bar-headline")?.textContent === "Complete"`;

// On to the browser as a user goes: once "Complete" shows, the drive card's "Details", until
// the root folder's rows are painted; the GTK thread's gaps over the whole flow beside the
// page's.
const toBrowser = flowFrom(`
  await window.__TOLVANE__.invoke("__bench_gtk_stalls", { start: true });
  const started = performance.now();
  button("Start Scan").click();
  await until(() => ${headline});
  const complete = performance.now() - started;
  const details = () =>
    [...(document.querySelector("article[aria-label='" + args[1] + "']")
      ?.querySelectorAll("button") ?? [])]
      .find((b) => b.textContent.trim() === "Details" && !b.disabled);
  await until(details);
  details().click();
  await until(() => document.querySelectorAll("[data-browser-row]").length > 0);
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const ended = performance.now() - started;
  const gtk = await window.__TOLVANE__.invoke("__bench_gtk_stalls", {});
  window.__benchExtra = { complete, gtkLongest: gtk.longestMs, gtkGaps: gtk.gaps };
  return ended;`);
const previewsLine = `window.__TOLVANE_TEST__.messages().some((m) =>
  / local previews ready from /.test(m.text))`;

// The floor and the reference: the two commands from a script, in text or as values.
const direct = (asText) => `
  const bridge = window.__TOLVANE__;
  const scanId = crypto.randomUUID();
  const started = performance.now();
  if (${asText}) {
    const text = await bridge.invokeText("start_scan", JSON.stringify({ path: args[0], scanId }));
    // In pieces, as the interface passes it: joined with +, the engine would copy it whole.
    await bridge.invokeText("import_catalogue_scan",
      ['{"result":', text, ',"scanId":' + JSON.stringify(scanId) + ',"syncStatus":"pending"}']);
  } else {
    const result = await bridge.invoke("start_scan", { path: args[0], scanId });
    await bridge.invoke("import_catalogue_scan", { result, scanId, syncStatus: "pending" });
  }
  return performance.now() - started;`;

const ALL_CASES = [
  ["floor: start_scan + import through invokeText", "metadataOnly", direct(true)],
  ["reference: the same through invoke", "metadataOnly", direct(false)],
  ['"Metadata Only": Start Scan to "Complete"', "metadataOnly", flow(headline)],
  ['"Full Scan": Start Scan to the previews line', "fast", flow(previewsLine)],
  ['"Metadata Only": Start Scan to the root folder in the browser', "metadataOnly", toBrowser],
];
// TOLVANE_BENCH_CASES picks cases by number (1-5, comma-separated); the floor always runs.
const picked = process.env.TOLVANE_BENCH_CASES?.split(",").map(Number);
const CASES = picked ? ALL_CASES.filter((_, i) => i === 0 || picked.includes(i + 1)) : ALL_CASES;

try {
  // Warm: the tree's folders and inodes in the page cache before the first run.
  execFileSync("find", [drive, "-printf", ""]);
  const results = new Map(CASES.map(([label]) => [label, []]));
  const failures = new Map();
  for (let run = 0; run < RUNS; run++) {
    for (const [label, mode, body] of CASES) {
      try {
        const outcome = await measured(mode, body);
        results.get(label).push(outcome);
        console.error(`${label}, run ${run + 1}: ${outcome.wall.toFixed(0)} ms`);
        for (const step of outcome.steps) console.error(`  ${step}`);
      } catch (error) {
        // A run that failed is reported, and the others still measured.
        failures.set(label, `${error.name}: ${error.message}`.slice(0, 200));
        console.error(`${label}, run ${run + 1} failed: ${error.stack}`);
      }
    }
  }
  const ms = (v) => `${v.toFixed(0)} ms`;
  const mib = (v) => `${(v / 1024 / 1024).toFixed(0)} MiB`;
  const rows = [["runs", `${RUNS} per case, fresh HOME each; ${drive}`]];
  const medians = new Map();
  for (const [label, runs] of results) {
    if (failures.has(label)) rows.push([`${label}: a run failed`, failures.get(label)]);
    if (runs.length === 0) continue;
    const wall = stats(runs.map((r) => r.wall));
    const longest = stats(runs.map((r) => Math.max(0, ...r.gaps)));
    const total = stats(runs.map((r) => r.gaps.reduce((a, b) => a + b, 0)));
    const peak = stats(runs.map((r) => r.peak));
    const baseline = stats(runs.map((r) => r.baseline));
    medians.set(label, { wall: wall.median, longest: longest.median, peak: peak.median });
    rows.push([label, `${ms(wall.median)} median, ${ms(wall.worst)} worst`]);
    rows.push(["  longest stall / stalled total", `${ms(longest.median)} / ${ms(total.median)}`]);
    rows.push([
      "  web process VmHWM / baseline RSS",
      `${mib(peak.median)} / ${mib(baseline.median)}`,
    ]);
    if (runs[0].extra) {
      const gtk = stats(runs.map((r) => r.extra.gtkLongest));
      rows.push([
        '  "Complete" after / GTK longest stall',
        `${ms(stats(runs.map((r) => r.extra.complete)).median)} / ${ms(gtk.median)} median, ` +
          `${ms(gtk.worst)} worst ${goal(gtk.worst <= 100, "<= 100 ms")}`,
      ]);
      const gaps = runs.flatMap((r) => r.extra.gtkGaps.map(([at, gap]) => `${ms(at)}: ${ms(gap)}`));
      rows.push(["  GTK gaps over 50 ms (at: length)", gaps.join(", ") || "none"]);
      rows.push([
        `goal, ${label}`,
        `${ms(wall.median)} median ${goal(wall.median <= 8000, "<= 8000 ms")}`,
      ]);
    }
  }
  const floor = medians.get(CASES[0][0]);
  for (const [label] of CASES.slice(1).filter(([, , body]) => body !== ALL_CASES[1][2])) {
    const m = medians.get(label);
    if (!floor || !m) continue;
    const wall = m.wall / floor.wall;
    const stall = m.longest - floor.longest;
    const peak = m.peak / floor.peak;
    rows.push([
      `goals, ${label}`,
      `wall ${wall.toFixed(2)}x floor ${goal(wall <= 1.1, "<= 1.10x")}, ` +
        `stall ${ms(stall)} over floor's ${goal(stall <= 100, "<= 100 ms")}, ` +
        `VmHWM ${peak.toFixed(2)}x floor ${goal(peak <= 1.2, "<= 1.2x")}`,
    ]);
  }
  printRows("scan flow benchmark", rows);
} finally {
  restore();
}
