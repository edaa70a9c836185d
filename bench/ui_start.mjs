// Start-up of the main window with saved scans: 200 small trees saved through the bridge, then
// 10 warm starts in that HOME and 10 in an empty one. The page marks "tolvane-load-prepared"
// (the start-up screen released) and "tolvane-library-extras" (every card's extras in); this
// prints the median and worst time from the load event to each mark.
//   run through tests/e2e/run.sh: TOLVANE_E2E_SCRIPT=bench/ui_start.mjs run.sh APP GEN_TREE
import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { launchApp, makeHome } from "../tests/e2e/harness.mjs";
import { plantScan } from "../tests/e2e/ui.mjs";

const SCANS = 200;
const STARTS = 10;
const genTree = process.argv[2];
if (!genTree) throw new Error("usage: ui_start.mjs GEN_TREE");

const MARKS = ["tolvane-load-prepared", "tolvane-library-extras"];

async function startTimes(home, expectExtras) {
  const app = await launchApp({ home });
  try {
    const wanted = expectExtras ? MARKS : MARKS.slice(0, 1);
    await app.driver.wait(
      () =>
        app.driver.executeScript(
          "return arguments[0].every((m) => performance.getEntriesByName(m).length > 0)",
          wanted,
        ),
      120_000,
    );
    return app.driver.executeScript(
      `
      const load = performance.getEntriesByType("navigation")[0].loadEventStart;
      return Object.fromEntries(arguments[0].map((m) => {
        const mark = performance.getEntriesByName(m)[0];
        return [m, mark ? mark.startTime - load : null];
      }));`,
      MARKS,
    );
  } finally {
    await app.quit();
  }
}

function summary(label, runs) {
  for (const mark of MARKS) {
    const times = runs
      .map((run) => run[mark])
      .filter((t) => t !== null)
      .sort((a, b) => a - b);
    if (times.length === 0) continue;
    const median = times[Math.floor((times.length - 1) / 2)];
    console.log(
      `${label.padEnd(16)} ${mark.padEnd(24)} median ${median.toFixed(0).padStart(6)} ms` +
        `  worst ${times[times.length - 1].toFixed(0).padStart(6)} ms`,
    );
  }
}

const home = makeHome();
const trees = join(process.env.TOLVANE_E2E_TMP, "trees");
mkdirSync(trees);
const app = await launchApp({ home });
try {
  for (let i = 0; i < SCANS; i++) {
    const dir = join(trees, `tree-${String(i).padStart(3, "0")}`);
    execFileSync(genTree, [dir, "5", "50"]);
    await plantScan(app.driver, dir);
  }
} finally {
  await app.quit();
}

const saved = [];
for (let i = 0; i < STARTS; i++) saved.push(await startTimes(home, true));
const empty = [];
for (let i = 0; i < STARTS; i++) empty.push(await startTimes(makeHome(), false));
console.log(`from the load event, ${STARTS} starts each:`);
summary(`${SCANS} saved scans`, saved);
summary("no saved scans", empty);
