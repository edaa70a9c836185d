// Start-up of the main window with saved scans: 200 small trees saved through the bridge, then
// 10 warm starts in that HOME and 10 in a fresh one. The page marks "tolvane-load-prepared"
// (the start-up screen released) and "tolvane-library-extras" (every card's extras in); this
// prints the median and worst time from the load event to each mark.
// Run by `scripts/bench ui-start` under the end-to-end session: ui_start.mjs GEN_TREE.
import { availableParallelism } from "node:os";
import { join } from "node:path";
import { launchApp, makeHome } from "../tests/e2e/harness.mjs";
import { makeVolumes } from "../tests/e2e/ui.mjs";
import { goal, ms, printRows, saveSmallScans, stats } from "./ui_bench.mjs";

const SCANS = 200;
const STARTS = 10;
const MARKS = ["tolvane-load-prepared", "tolvane-library-extras"];
const genTree = process.argv[2];
if (!genTree) throw new Error("usage: ui_start.mjs GEN_TREE");
// No drives: detection has nothing to offer, so only the saved scans weigh on the start.
const { env } = makeVolumes();

async function startTimes(home) {
  const app = await launchApp({ home, env });
  try {
    const { driver } = app;
    await driver.wait(
      () =>
        driver.executeScript(
          `return document.readyState === "complete" &&
             arguments[0].every((m) => performance.getEntriesByName(m).length > 0)`,
          MARKS,
        ),
      120_000,
    );
    // Awaited here: the quit below must not race the read.
    return await driver.executeScript(
      `const load = performance.getEntriesByType("navigation")[0].loadEventStart;
       return arguments[0].map((m) => performance.getEntriesByName(m)[0].startTime - load);`,
      MARKS,
    );
  } catch (error) {
    await app.saveArtifacts("ui-start");
    throw error;
  } finally {
    await app.quit();
  }
}

const home = makeHome();
const first = await launchApp({ home, env });
try {
  await saveSmallScans(first.driver, genTree, join(process.env.TOLVANE_E2E_TMP, "trees"), SCANS);
  console.error(`saved ${SCANS} scans`);
} catch (error) {
  await first.saveArtifacts("ui-start-first-launch");
  throw error;
} finally {
  await first.quit();
}

const rows = [];
const medians = new Map();
const measure = async (label, homeOf) => {
  const runs = [];
  for (let i = 0; i < STARTS; i++) {
    runs.push(await startTimes(homeOf()));
    console.error(`${label}: start ${i + 1} of ${STARTS}`);
  }
  MARKS.forEach((mark, at) => {
    const { median, worst } = stats(runs.map((run) => run[at]));
    rows.push([`${label}, ${mark}`, `median ${ms(median)}  worst ${ms(worst)}`]);
    medians.set(`${label}, ${mark}`, median);
  });
};
await measure(`${SCANS} saved scans`, () => home);
await measure("no saved scans", makeHome);
const cores = availableParallelism();
printRows(
  `ui-start: from the load event to each mark, ${STARTS} starts each, ${cores} cores ` +
    (cores >= 8
      ? `(${SCANS} saved scans, tolvane-load-prepared ` +
        `${goal(medians.get(`${SCANS} saved scans, ${MARKS[0]}`) <= 150, "within 150 ms")})`
      : "(no goal under 8 cores)"),
  rows,
);
