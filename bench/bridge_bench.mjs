// The bridge with a drive-sized payload, in the automation build's main window: start_scan and
// import_catalogue_scan invoked from the page against their floors (the native work plus the
// page's own JSON.parse / JSON.stringify), with the longest stalls of the GTK thread and of the
// page's thread, the peak memory of the application and of the web process, and the round trip
// of a small invocation. Run by `scripts/bench bridge` under the end-to-end tests' session.
import { realpathSync } from "node:fs";
import { launchApp } from "../tests/e2e/harness.mjs";
import { peaks, processes, resetPeaks, status } from "./procfs.mjs";
import { goal } from "./ui_bench.mjs";

const tree = process.env.TOLVANE_BENCH_TREE;
if (!tree) throw new Error("TOLVANE_BENCH_TREE names the tree to scan");
const SMALL_ROUNDS = 1000;

// Runs `body` in the page with a 4 ms timer chain around it; answers its value and the
// longest gap of the chain.
async function inPage(driver, body, ...args) {
  const outcome = await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const args = Array.from(arguments).slice(0, -1);
     let last = performance.now(), longest = 0, ticking = true;
     const tick = () => {
       const now = performance.now();
       longest = Math.max(longest, now - last);
       last = now;
       if (ticking) setTimeout(tick, 4);
     };
     setTimeout(tick, 4);
     (async (...args) => { ${body} })(...args).then(
       (value) => { ticking = false; tick(); done({ value, pageStallMs: longest }); },
       (error) => { ticking = false; done({ error: String(error) }); });`,
    ...args,
  );
  if (outcome.error) throw new Error(outcome.error);
  return outcome;
}

async function invokeNative(driver, command, args) {
  return (
    await inPage(driver, `return window.__TOLVANE__.invoke(args[0], args[1]);`, command, args)
  ).value;
}

const MIB = 1024 * 1024;
const ms = (v) => `${v.toFixed(0)} ms`;
const mib = (v) => `${(v / MIB).toFixed(0)} MiB`;
// The probe's long gaps, each as "when it began after the probe's start: how long".
const gapList = ({ gaps }) =>
  gaps.length === 0 ? "none" : gaps.map(([at, gap]) => `${ms(at)}: ${ms(gap)}`).join(", ");

const app = await launchApp();
try {
  const { driver } = app;
  await driver.manage().setTimeouts({ script: 900_000 });
  const pids = processes(realpathSync(process.env.TOLVANE_APP));

  const small = await inPage(
    driver,
    `const times = [];
     for (let i = 0; i < args[0]; i++) {
       const start = performance.now();
       await window.__TOLVANE__.invoke("local_thumbnail_ping", { scanId: "bench" });
       times.push(performance.now() - start);
     }
     times.sort((a, b) => a - b);
     return { p50: times[Math.floor(times.length * 0.5)], p95: times[Math.floor(times.length * 0.95)] };`,
    SMALL_ROUNDS,
  );

  const floorScan = await invokeNative(driver, "__bench_floors", {
    path: tree,
  });

  // The way out: start_scan until the value is in hand.
  resetPeaks(pids);
  const outBase = status(pids.app, "VmRSS");
  await invokeNative(driver, "__bench_gtk_stalls", { start: true });
  const out = await inPage(
    driver,
    `const start = performance.now();
     window.__benchScan = await window.__TOLVANE__.invoke("start_scan", { scanId: "bench", path: args[0] });
     return { elapsedMs: performance.now() - start, entries: window.__benchScan.entries?.length };`,
    tree,
  );
  const outGtk = await invokeNative(driver, "__bench_gtk_stalls", {});
  const outPeaks = peaks(pids);

  // The page's own share of either floor, on the same value.
  const page = await inPage(
    driver,
    `let start = performance.now();
     const text = JSON.stringify(window.__benchScan);
     const stringifyMs = performance.now() - start;
     start = performance.now();
     JSON.parse(text);
     return { stringifyMs, parseMs: performance.now() - start, length: text.length };`,
  );

  const floorImport = await invokeNative(driver, "__bench_floors", {
    path: tree,
    import: true,
  });

  // The way in: import_catalogue_scan with the result as its argument.
  resetPeaks(pids);
  const backBase = status(pids.app, "VmRSS");
  await invokeNative(driver, "__bench_gtk_stalls", { start: true });
  const back = await inPage(
    driver,
    `const start = performance.now();
     await window.__TOLVANE__.invoke("import_catalogue_scan",
       { scanId: "bench", result: window.__benchScan, syncStatus: "pending" });
     return { elapsedMs: performance.now() - start };`,
  );
  const backGtk = await invokeNative(driver, "__bench_gtk_stalls", {});
  const backPeaks = peaks(pids);

  // The growth over what the process held just before the case (the floors' runs leave memory
  // behind in the same process), against the payload.
  const peakRow = (peak, base) => {
    const ratio = (peak.app - base) / floorScan.bytes;
    return `+${mib(peak.app - base)} over ${mib(base)} = ${ratio.toFixed(2)}x payload ${goal(ratio <= 2.5, "<= 2.5x")} / ${mib(peak.web)}`;
  };
  const floorA = floorScan.scanMs + floorScan.writeMs + page.value.parseMs;
  const floorB = page.value.stringifyMs + floorImport.importMs;
  const rows = [
    ["payload", `${mib(floorScan.bytes)} (${out.value.entries} entries)`],
    [
      "small invocation p50 / p95",
      `${small.value.p50.toFixed(2)} / ${small.value.p95.toFixed(2)} ms`,
    ],
    [
      "floor A: scan + reply text + JSON.parse",
      `${ms(floorA)} (${ms(floorScan.scanMs)} + ${ms(floorScan.writeMs)} + ${ms(page.value.parseMs)})`,
    ],
    [
      "start_scan from the page",
      `${ms(out.value.elapsedMs)} = ${(out.value.elapsedMs / floorA).toFixed(2)}x floor A ${goal(out.value.elapsedMs <= 1.8 * floorA, "<= 1.8x")}`,
    ],
    [
      "  longest stall: GTK / page",
      `${ms(outGtk.longestMs)} ${goal(outGtk.longestMs <= 100, "<= 100")} / ${ms(out.pageStallMs)} ${goal(out.pageStallMs <= page.value.parseMs + 100, `<= ${ms(page.value.parseMs + 100)}`)}`,
    ],
    ["  GTK gaps over 50 ms (at: length)", gapList(outGtk)],
    ["  peak growth: application / web process peak", peakRow(outPeaks, outBase)],
    [
      "floor B: JSON.stringify + import from text",
      `${ms(floorB)} (${ms(page.value.stringifyMs)} + ${ms(floorImport.importMs)})`,
    ],
    [
      "import_catalogue_scan from the page",
      `${ms(back.value.elapsedMs)} = ${(back.value.elapsedMs / floorB).toFixed(2)}x floor B ${goal(back.value.elapsedMs <= 1.05 * floorB, "<= 1.05x")}`,
    ],
    [
      "  longest stall: GTK / page",
      `${ms(backGtk.longestMs)} ${goal(backGtk.longestMs <= 100, "<= 100")} / ${ms(back.pageStallMs)} ${goal(back.pageStallMs <= page.value.stringifyMs + 100, `<= ${ms(page.value.stringifyMs + 100)}`)}`,
    ],
    ["  GTK gaps over 50 ms (at: length)", gapList(backGtk)],
    ["  peak growth: application / web process peak", peakRow(backPeaks, backBase)],
  ];
  const width = Math.max(...rows.map(([k]) => k.length));
  console.log(`bridge benchmark, ${tree}`);
  for (const [k, v] of rows) console.log(`${k.padEnd(width)}  ${v}`);
} finally {
  await app.quit();
}
