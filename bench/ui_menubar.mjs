// The menu-bar panel over a large catalogue: three 1,000,000-entry scans (the queries
// benchmark's catalogue, copied into the HOME) plus 200 small scans saved through the bridge,
// and 5 fixture drives, with the test service as status-bar host.
// - Opening, 20 times through the host's Activate: from the call to the first frame after both
//   lists are stored (the page's mark, on the host's clock by one round trip), against the two
//   listings invoked through the bridge alone.
// - Search: "img_12" typed at 80 ms a key: from the last key to the results' first frame and the
//   searches sent, against one search of "img_12" through the bridge.
// Run by `scripts/bench ui-menubar` under the end-to-end session: ui_menubar.mjs CATALOGUE GEN_TREE.
import { copyFileSync, mkdirSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { performance } from "node:perf_hooks";
import { launchApp, makeHome } from "../tests/e2e/harness.mjs";
import { DesktopServices } from "../tests/e2e/desktopServices.mjs";
import { makeVolumes, switchToWindow } from "../tests/e2e/ui.mjs";
import { goal, ms, printRows, saveSmallScans, stats } from "./ui_bench.mjs";

const OPENINGS = 20;
const SEARCHES = 10;
const QUERY = "img_12";
const KEY_GAP_MS = 80;
const STATUS_MARK = "tolvane-menubar-status";
const SENT_MARK = "tolvane-quick-search-sent";
const SHOWN_MARK = "tolvane-quick-search-shown";
// WebDriver's key codes (the client package lives with the tests, out of this folder's reach).
const Key = { CONTROL: "\uE009", BACK_SPACE: "\uE003" };
const [catalogue, genTree] = process.argv.slice(2);
if (!catalogue || !genTree) throw new Error("usage: ui_menubar.mjs CATALOGUE_DIR GEN_TREE");

const home = makeHome();
const data = join(home, ".local/share/com.vorlan.tolvane");
mkdirSync(data, { recursive: true });
for (const name of readdirSync(catalogue).filter((n) => n.startsWith("tolvane-catalogue"))) {
  copyFileSync(join(catalogue, name), join(data, name));
}
const volumes = makeVolumes({ A: { "a.txt": "a" }, B: {}, C: {}, D: {}, E: {} });

const sleep = (delay) => new Promise((r) => setTimeout(r, delay));

async function waitFor(driver, script, what, timeout = 300_000, ...args) {
  let value;
  await driver
    .wait(async () => (value = await driver.executeScript(script, ...args)), timeout)
    .catch(() => {
      throw new Error(`never ${what}`);
    });
  return value;
}

const visibility = (driver) => driver.executeScript("return document.visibilityState");

async function hidePanel(driver) {
  await driver.executeScript("window.__TOLVANE__.invoke('hide_menubar_window', {})");
  await driver.wait(async () => (await visibility(driver)) === "hidden", 15_000);
}

// The page's performance.now() minus the host's, from the middle of one round trip.
async function clockOffset(driver) {
  const before = performance.now();
  const page = await driver.executeScript("return performance.now()");
  return page - (before + performance.now()) / 2;
}

// Times `body` in the page: an async function text returning nothing.
const timedInPage = (driver, body, ...args) =>
  driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const args = [...arguments].slice(0, -1);
     const start = performance.now();
     (async () => { ${body} })().then(
       () => done(performance.now() - start), (error) => done(-1));`,
    ...args,
  );

const services = new DesktopServices();
await services.start();
let app;
try {
  app = await launchApp({ home, env: volumes.env });
  const { driver } = app;
  await driver.manage().setTimeouts({ script: 300_000 });
  await services.waitForEvent((e) => e.event === "item-registered");
  await saveSmallScans(driver, genTree, join(process.env.TOLVANE_E2E_TMP, "trees"), 200);
  // The main window as a user leaves it: its library of every scan loaded, its polling on.
  await driver.navigate().refresh();
  await waitFor(
    driver,
    "return performance.getEntriesByName('tolvane-library-extras').length > 0",
    "loaded the library's extras",
  );
  const scans = await driver.executeAsyncScript(
    `const done = arguments[0];
     window.__TOLVANE__.invoke("list_catalogue_scan_sessions", {}).then((s) =>
       done([s.length, s.reduce((n, scan) => n + scan.entries, 0)]));`,
  );

  await switchToWindow(app, "menubar");
  const openings = [];
  for (let round = 0; round <= OPENINGS; round++) {
    if ((await visibility(driver)) !== "hidden") await hidePanel(driver);
    await driver.executeScript("performance.clearMarks(arguments[0])", STATUS_MARK);
    const offset = await clockOffset(driver);
    const activated = performance.now() + offset;
    await services.command({ cmd: "activate", x: 1000, y: 12 });
    const shown = await waitFor(
      driver,
      "return performance.getEntriesByName(arguments[0])[0]?.startTime",
      "showed the panel's lists",
      30_000,
      STATUS_MARK,
    );
    if (round > 0) openings.push(shown - activated); // the first one warms up
  }
  const listings = [];
  for (let round = 0; round < OPENINGS; round++) {
    listings.push(
      await timedInPage(
        driver,
        `await Promise.all([window.__TOLVANE__.invoke("list_mounted_drives", {}),
                           window.__TOLVANE__.invoke("list_catalogue_scan_sessions", {})]);`,
      ),
    );
  }

  // The panel stays open for the searches; the field has the focus the opening gave it.
  await driver.executeScript(
    `window.__benchKeys = [];
     document.querySelector("input[type=search]").addEventListener("input",
       () => window.__benchKeys.push(performance.now()));`,
  );
  const typed = [];
  const sent = [];
  const floors = [];
  for (let round = 0; round < SEARCHES; round++) {
    floors.push(
      await timedInPage(
        driver,
        `await window.__TOLVANE__.invoke("search_catalogue_entries",
           { query: args[0], limit: 6, scanId: null });`,
        QUERY,
      ),
    );
    await driver
      .actions({ async: true })
      .keyDown(Key.CONTROL)
      .sendKeys("a")
      .keyUp(Key.CONTROL)
      .sendKeys(Key.BACK_SPACE)
      .perform();
    await sleep(200);
    await driver.executeScript(
      "window.__benchKeys = []; performance.clearMarks(arguments[0]); performance.clearMarks(arguments[1]);",
      SENT_MARK,
      SHOWN_MARK,
    );
    let keys = driver.actions({ async: true });
    for (const [at, key] of [...QUERY].entries()) {
      keys = keys.sendKeys(key);
      if (at < QUERY.length - 1) keys = keys.pause(KEY_GAP_MS);
    }
    await keys.perform();
    const outcome = await waitFor(
      driver,
      `const last = window.__benchKeys.at(-1);
       const value = document.querySelector("input[type=search]").value;
       const shown = performance.getEntriesByName(arguments[1]).find((m) => m.startTime > last);
       return value === arguments[2] && shown &&
         [shown.startTime - last, performance.getEntriesByName(arguments[0]).length];`,
      "showed the results",
      60_000,
      SENT_MARK,
      SHOWN_MARK,
      QUERY,
    );
    typed.push(outcome[0]);
    sent.push(outcome[1]);
  }
  if (floors.includes(-1) || listings.includes(-1)) throw new Error("a floor command failed");

  const row = (values) => {
    const { median, p95 } = stats(values);
    return `median ${ms(median)}  p95 ${ms(p95)}`;
  };
  const open = stats(openings);
  const listing = stats(listings);
  const typedStats = stats(typed);
  const floor = stats(floors);
  printRows(
    `ui-menubar: ${scans[0]} saved scans, ${scans[1]} entries, ${Object.keys(volumes.paths).length} drives`,
    [
      [`opening through Activate (${OPENINGS})`, row(openings)],
      ["  floor: both listings through the bridge", row(listings)],
      [
        "  p95 over the floor's median",
        `${ms(open.p95 - listing.median)} ${goal(open.p95 - listing.median <= 50, "<= 50 ms")}`,
      ],
      [`"${QUERY}" typed at ${KEY_GAP_MS} ms a key (${SEARCHES})`, row(typed)],
      ["  floor: one search through the bridge", row(floors)],
      [
        "  median / p95 over the floor's median",
        `${(typedStats.median / floor.median).toFixed(2)}x / ${(typedStats.p95 / floor.median).toFixed(2)}x ${goal(typedStats.p95 <= 2 * floor.median, "<= 2x")}`,
      ],
      ["  searches sent per query", sent.join(" ")],
    ],
  );
} finally {
  await app?.quit();
  await services.stop();
}
