// The top bar's search on a drive-sized catalogue (the ui-browser benchmark's scan of the tree),
// typed by WebDriver key actions into the automation build's main window, never a test:
// - floor: `search_catalogue_entries` {query, limit 50, scanId null} alone through the bridge;
// - (1) a word at 50 ms a key: last key to the panel's title painted, less the 180 ms wait and
//   the floor, and the searches sent per word;
// - (2) four more keys 250 ms apart once "123" is sent, each settling while that search runs:
//   searches sent, the final panel against the first search's end plus the final floor, the
//   box's aria-busy throughout and the page thread's stalls;
// - (3) a folder click while the first search of a query runs: click to the folder's children
//   read, beside the search's remaining time (printed only).
// Run by `scripts/bench ui-search` under the end-to-end tests' session.
import { randomUUID } from "node:crypto";
import { realpathSync } from "node:fs";
import { basename } from "node:path";
import { launchApp, makeHome } from "../tests/e2e/harness.mjs";
import { peaks, processes, resetPeaks, status } from "./procfs.mjs";
import { goal, inPage, ms, printRows, saveBeforeLaunch, stats } from "./ui_bench.mjs";

const tree = process.env.TOLVANE_BENCH_TREE;
if (!tree) throw new Error("TOLVANE_BENCH_TREE names the tree to scan");
const RUNS = Number(process.env.TOLVANE_BENCH_RUNS ?? 20);
const FLOOR_RUNS = 5;
const TYPING_RUNS = 5;
const TERMS = ["123456_", "123"];
const KEY_GAP_MS = 50;
const LATE_KEYS = ["4", "5", "6", "_"];
const LATE_KEY_GAP_MS = 250;
const DEBOUNCE_MS = 180;
const STALL_MS = 50;
const INVOKED = "tolvane-search-invoked";
// WebDriver's key codes (the client package lives with the tests, out of this folder's reach).
const Key = { CONTROL: "\uE009", BACK_SPACE: "\uE003" };
const mib = (v) => `${(v / 1024 / 1024).toFixed(0)} MiB`;

const PAGE_HELPERS = `
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
  const until = async (test, timeout = 300000) => {
    const started = performance.now();
    while (!test()) {
      if (performance.now() - started > timeout) throw new Error("timed out waiting");
      await frame();
    }
  };
  const box = () => document.querySelector("input[type=search]");
  const bench = window.__benchSearch;
`;

const home = makeHome();
await saveBeforeLaunch(
  home,
  `const result = await bridge.invoke("start_scan", { scanId: args[0], path: args[1] });
   await bridge.invoke("import_catalogue_scan", { scanId: args[0], result, syncStatus: "pending" });`,
  randomUUID(),
  tree,
);

const app = await launchApp({ home });
try {
  const { driver } = app;
  await driver.manage().setTimeouts({ script: 900_000 });
  const pids = processes(realpathSync(process.env.TOLVANE_APP));
  const drive = basename(tree);
  // Records, on the page's clock: each key's input event, each paint of a new panel title, the
  // box's aria-busy changes, and the page thread's gaps (a MessageChannel heartbeat).
  await inPage(
    driver,
    `const card = () => document.querySelector("article[aria-label='" + args[0] + "']");
     const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
     while (!card() || document.getElementById("startup-splash")) await frame();
     const skip = [...document.querySelectorAll("button")].find((b) => b.textContent === "Skip Tour");
     if (skip) skip.click();
     const bench = (window.__benchSearch = { keys: [], titles: [], busy: [], gaps: [], last: 0 });
     const input = document.querySelector("input[type=search]");
     input.addEventListener("input", () => bench.keys.push(performance.now()));
     let title = null;
     new MutationObserver(() => {
       const shown = document.querySelector(".search-results-title")?.textContent ?? null;
       if (shown === title) return;
       title = shown;
       if (shown !== null) requestAnimationFrame(() => bench.titles.push([performance.now(), shown]));
     }).observe(document.body, { subtree: true, childList: true, characterData: true });
     new MutationObserver(() => bench.busy.push([performance.now(), input.getAttribute("aria-busy")]))
       .observe(input, { attributes: true, attributeFilter: ["aria-busy"] });
     bench.last = performance.now();
     const channel = new MessageChannel();
     channel.port1.onmessage = () => {
       const now = performance.now();
       if (now - bench.last > ${STALL_MS}) bench.gaps.push([now, now - bench.last]);
       bench.last = now;
       channel.port2.postMessage(0);
     };
     channel.port2.postMessage(0);
     bench.reset = () => {
       bench.keys = []; bench.titles = []; bench.busy = []; bench.gaps = [];
       performance.clearMarks("${INVOKED}");
     };`,
    drive,
  );
  const baselineRss = status(pids.web, "VmRSS");
  resetPeaks(pids);

  const floors = {};
  for (const term of TERMS) {
    floors[term] = [];
    for (let run = 0; run < FLOOR_RUNS; run++) {
      floors[term].push(
        await inPage(
          driver,
          `const started = performance.now();
           await window.__TOLVANE__.invoke("search_catalogue_entries",
             { query: args[0], limit: 50, scanId: null });
           return performance.now() - started;`,
          term,
        ),
      );
    }
  }
  const floor = (term) => stats(floors[term]).median;

  // Empties the box and waits until no search runs and no panel shows.
  const emptyBox = async () => {
    await driver
      .actions({ async: true })
      .keyDown(Key.CONTROL)
      .sendKeys("a")
      .keyUp(Key.CONTROL)
      .sendKeys(Key.BACK_SPACE)
      .perform();
    await inPage(
      driver,
      `${PAGE_HELPERS}
       await until(() => box().value === "" && !box().hasAttribute("aria-busy") &&
         !document.querySelector(".search-results-title"));
       bench.reset();`,
    );
  };
  const type = async (text, gap) => {
    let keys = driver.actions({ async: true });
    for (const [at, key] of [...text].entries()) {
      keys = keys.sendKeys(key);
      if (at < text.length - 1) keys = keys.pause(gap);
    }
    await keys.perform();
  };
  await driver.findElement({ css: "input[type=search]" }).then((box) => box.click());

  // (1) A word at 50 ms a key.
  const words = {};
  for (const term of TERMS) {
    words[term] = { shares: [], totals: [], sent: [] };
    for (let run = 0; run < RUNS; run++) {
      await emptyBox();
      await type(term, KEY_GAP_MS);
      const outcome = await inPage(
        driver,
        `${PAGE_HELPERS}
         await until(() => box().value === args[0] && bench.titles.length > 0);
         return { total: bench.titles[0][0] - bench.keys.at(-1),
                  sent: performance.getEntriesByName("${INVOKED}").length };`,
        term,
      );
      words[term].totals.push(outcome.total);
      words[term].shares.push(outcome.total - DEBOUNCE_MS - floor(term));
      words[term].sent.push(outcome.sent);
    }
  }

  // (2) Keys settling while a search runs.
  const late = { sent: [], over: [], busy: [], stalls: [], endedFirst: [] };
  const final = "123" + LATE_KEYS.join("");
  for (let run = 0; run < TYPING_RUNS; run++) {
    await emptyBox();
    await type("123", KEY_GAP_MS);
    await inPage(
      driver,
      `${PAGE_HELPERS}
       await until(() => performance.getEntriesByName("${INVOKED}").length === 1);`,
    );
    await type(LATE_KEYS.join(""), LATE_KEY_GAP_MS);
    const outcome = await inPage(
      driver,
      `${PAGE_HELPERS}
       await until(() => box().value === args[0] && !box().hasAttribute("aria-busy") &&
         bench.titles.length > 0);
       const invoked = performance.getEntriesByName("${INVOKED}");
       const firstEnd = invoked[1]?.startTime ?? null;
       const lastKey = bench.keys.at(-1);
       return {
         sent: invoked.length,
         firstEnd,
         lastSettled: lastKey + ${DEBOUNCE_MS},
         painted: bench.titles.at(-1)[0],
         title: bench.titles.at(-1)[1],
         // aria-busy went away once only, at the end.
         busy: bench.busy.filter(([, value]) => value === null).length === 1 &&
           bench.busy.at(-1)[1] === null,
         stalls: bench.gaps.map(([, gap]) => gap),
       };`,
      final,
    );
    late.sent.push(outcome.sent);
    late.endedFirst.push(outcome.firstEnd !== null && outcome.firstEnd < outcome.lastSettled);
    if (outcome.firstEnd !== null) {
      late.over.push(outcome.painted - (outcome.firstEnd + floor("123456_")));
    }
    late.busy.push(outcome.busy);
    late.stalls.push(...outcome.stalls);
  }

  // (3) A folder click during the first search of a query: the browser still shows.
  const clicks = { times: [], remaining: [] };
  await emptyBox();
  await inPage(
    driver,
    `${PAGE_HELPERS}
     const card = document.querySelector("article[aria-label='" + args[0] + "']");
     [...card.querySelectorAll("button")].find((b) => b.textContent.trim() === "Details").click();
     await until(() => document.querySelectorAll("[data-browser-row] .browser-icon.is-folder").length > 3);`,
    drive,
  );
  for (let run = 0; run < TYPING_RUNS; run++) {
    await driver.findElement({ css: "input[type=search]" }).then((box) => box.click());
    await emptyBox();
    await type("123", KEY_GAP_MS);
    const outcome = await inPage(
      driver,
      `${PAGE_HELPERS}
       await until(() => performance.getEntriesByName("${INVOKED}").length === 1);
       performance.clearMeasures("Read folder children from SQLite");
       const folders = [...document.querySelectorAll("[data-browser-row]")]
         .filter((row) => row.querySelector(".browser-icon.is-folder"));
       const clicked = performance.now();
       folders[args[0] % folders.length].querySelector(".browser-name").click();
       await until(() => performance.getEntriesByName("Read folder children from SQLite").length > 0
         && bench.titles.length > 0);
       const read = performance.getEntriesByName("Read folder children from SQLite")[0];
       return { time: read.startTime + read.duration - clicked,
                remaining: bench.titles[0][0] - clicked };`,
      run,
    );
    clicks.times.push(outcome.time);
    clicks.remaining.push(outcome.remaining);
    // Back to the browser for the next click.
    await emptyBox();
    await inPage(
      driver,
      `${PAGE_HELPERS}
       await until(() => document.querySelectorAll("[data-browser-row]").length > 0);
       const back = [...document.querySelectorAll("[role=toolbar] button")]
         .find((b) => b.textContent === "Back" && b.title === "Back");
       if (back) back.click();
       await until(() => document.querySelectorAll("[data-browser-row] .browser-icon.is-folder").length > 3);`,
    );
  }
  const memory = peaks(pids);

  const row = (values) => {
    const { median, worst } = stats(values);
    return `median ${ms(median)}  worst ${ms(worst)}`;
  };
  const rows = [["catalogue", `one scan of ${drive}; ${RUNS} runs a word`]];
  for (const term of TERMS) {
    rows.push([`floor "${term}" (${FLOOR_RUNS})`, row(floors[term])]);
  }
  for (const term of TERMS) {
    rows.push([
      `(1) "${term}" at ${KEY_GAP_MS} ms a key: last key to title`,
      row(words[term].totals),
    ]);
    rows.push([
      `    share (less ${DEBOUNCE_MS} ms and the floor)`,
      `${row(words[term].shares)} ${goal(stats(words[term].shares).median <= 50 && stats(words[term].shares).worst <= 100, "<= 50 / 100 ms")}`,
    ]);
    rows.push(["    searches sent a word", words[term].sent.join(" ")]);
  }
  rows.push([
    `(2) 4 keys ${LATE_KEY_GAP_MS} ms apart during "123" (${TYPING_RUNS})`,
    `sent ${late.sent.join(" ")} ${goal(
      late.sent.every((n) => n <= 2),
      "<= 2",
    )}`,
  ]);
  rows.push([
    "    final panel less first end + floor",
    late.over.length
      ? `${row(late.over)} ${goal(stats(late.over).worst <= 100, "<= 100 ms")}`
      : "n/a",
  ]);
  rows.push(["    first search ended before the last key settled", late.endedFirst.join(" ")]);
  rows.push(["    aria-busy throughout", late.busy.join(" ")]);
  rows.push([
    "    stalls over 50 ms",
    late.stalls.length ? `longest ${ms(Math.max(...late.stalls))}, ${late.stalls.length}` : "none",
  ]);
  rows.push([
    `(3) folder click during a search (${TYPING_RUNS}): click to children read`,
    row(clicks.times),
  ]);
  rows.push(["    the search's remaining time from the click", row(clicks.remaining)]);
  rows.push([
    "web process: RSS before / peak",
    `${mib(baselineRss)} / ${mib(memory.web)} (+${mib(memory.web - baselineRss)})`,
  ]);
  printRows("ui-search benchmark", rows);
} finally {
  await app.quit();
}
