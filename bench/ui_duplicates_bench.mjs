// The duplicate review on drive-sized scans with copied folders: the folder analysis in Node and
// in the automation build's main web view against the one-pass analysis (same groups),
// "Show duplicates" to the painted file and folder groups with the longest slice, and the CSV
// export against a script that reads the entries and saves a text of the same length. Run by
// `scripts/bench ui-duplicates TREE...` under the end-to-end tests' session; never a test.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { mkdtempSync, readFileSync, realpathSync, statSync, writeFileSync } from "node:fs";
import { basename, dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { closeDialog, launchApp, makeHome, shownDialogs } from "../tests/e2e/harness.mjs";
import { peaks, processes, resetPeaks, status } from "./procfs.mjs";
import { heartbeat, inPage, PAGE_UNTIL, printRows } from "./ui_bench.mjs";

const ROOT = join(dirname(fileURLToPath(import.meta.url)), "..");
const trees = process.argv.slice(2);
if (trees.length === 0) throw new Error("name the trees to scan");
const STALL_MS = 50;
const ms = (v) => `${v.toFixed(0)} ms`;
const mib = (v) => `${(v / 1024 / 1024).toFixed(0)} MiB`;

// The interface's own analysis and the one-pass one, compiled for Node from their sources
// with the modules they import.
async function nodeModules() {
  const ts = createRequire(join(ROOT, "ui/package.json"))("typescript");
  const dir = mkdtempSync(join(process.env.TOLVANE_E2E_TMP, "folder-groups-"));
  const source = join(ROOT, "ui/src/features/catalogue");
  const written = new Set();
  const compile = (name) => {
    if (written.has(name)) return;
    written.add(name);
    const { outputText } = ts.transpileModule(readFileSync(join(source, `${name}.ts`), "utf8"), {
      compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 },
    });
    const local = /from "\.\/([\w]+)"/g;
    for (const [, imported] of outputText.matchAll(local)) compile(imported);
    writeFileSync(join(dir, `${name}.mjs`), outputText.replace(local, 'from "./$1.mjs"'));
  };
  const load = (name) => {
    compile(name);
    return import(pathToFileURL(join(dir, `${name}.mjs`)).href);
  };
  return { ...(await load("folderGroups")), ...(await load("onePassFolderGroups")) };
}

// The page hands a scan's full result text to Node over loopback: 300 MB cross no WebDriver.
async function receiveText(driver, scanId) {
  let resolve;
  const received = new Promise((r) => (resolve = r));
  const server = createServer((request, response) => {
    const parts = [];
    request.setEncoding("utf8");
    request.on("data", (part) => parts.push(part));
    request.on("end", () => {
      response.writeHead(200, { "Access-Control-Allow-Origin": "*" }).end();
      resolve(parts.join(""));
    });
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  try {
    await inPage(
      driver,
      `const text = await window.__TOLVANE_TEST__.fullScanResult.fullScanResultText(args[0]);
       await fetch("http://127.0.0.1:" + args[1] + "/", { method: "POST", body: text });`,
      scanId,
      server.address().port,
    );
    return await received;
  } finally {
    server.close();
  }
}

// Gaps of the page thread over 50 ms, stamped until `stop`.
const HEARTBEAT = heartbeat(STALL_MS);

const PAGE_HELPERS = `${PAGE_UNTIL}
  const buttonIn = (root, text) =>
    [...root.querySelectorAll("button")].find((b) => b.textContent.trim() === text);
  const card = (name) => document.querySelector("article[aria-label='" + name + "']");
  const marked = (name) => performance.getEntriesByName(name)[0]?.startTime;`;

async function launch(home) {
  const app = await launchApp({ home });
  await app.driver.manage().setTimeouts({ script: 1_800_000 });
  return app;
}

async function library(driver) {
  await driver.executeScript(
    `localStorage.setItem("tolvane-auto-index-mounted-drives", "false");
     localStorage.setItem("tolvane-onboarding-tour-seen-v1", "true");`,
  );
  await driver.navigate().refresh();
  await inPage(
    driver,
    `${PAGE_HELPERS}
     await until(() => !document.getElementById("startup-splash") && document.querySelector("article"));`,
  );
}

const { folderDuplicateGroups, onePassFolderGroups } = await nodeModules();
const rows = [];

for (const tree of trees) {
  const name = basename(tree);
  const home = makeHome();
  let app = await launch(home);
  try {
    const { driver } = app;
    const scanId = await inPage(
      driver,
      `const bridge = window.__TOLVANE__;
       const scanId = crypto.randomUUID();
       const text = await bridge.invokeText("start_scan", JSON.stringify({ path: args[0], scanId }));
       await bridge.invokeText("import_catalogue_scan",
         '{"result":' + text + ',"scanId":' + JSON.stringify(scanId) + ',"syncStatus":"pending"}');
       return scanId;`,
      tree,
    );
    await library(driver);

    // Node: the sliced analysis from the text, then the one-pass analysis of the parsed entries.
    const text = await receiveText(driver, scanId);
    const before = process.memoryUsage();
    let started = performance.now();
    const inNode = await folderDuplicateGroups(text);
    const nodeMs = performance.now() - started;
    const after = process.memoryUsage();
    const { entries } = JSON.parse(text);
    started = performance.now();
    const onePass = onePassFolderGroups(entries);
    const onePassMs = performance.now() - started;
    assert.deepEqual(inNode, onePass, `${name}: Node's groups differ from the one-pass analysis`);
    let files = 0;
    let signatures = 0;
    for (const entry of entries) {
      if (entry.isDirectory || entry.sizeBytes === 0) continue;
      files += 1;
      signatures += entry.relativePath.split("/").length - 1;
    }

    // The main web view: the same text, the same analysis.
    const pids = processes(realpathSync(process.env.TOLVANE_APP));
    const webBaseline = status(pids.web, "VmRSS");
    resetPeaks(pids);
    const inView = await inPage(
      driver,
      `${HEARTBEAT}
       const text = await window.__TOLVANE_TEST__.fullScanResult.fullScanResultText(args[0]);
       const started = performance.now();
       const groups = await window.__TOLVANE_TEST__.folderGroups.folderDuplicateGroups(text);
       return { elapsed: performance.now() - started, groups, gaps: beat.stop() };`,
      scanId,
    );
    const viewPeak = peaks(pids).web;
    assert.deepEqual(inView.groups, onePass, `${name}: the web view's groups differ`);
    console.error(`${name}: analysis done`);
    rows.push(
      [`${name}: ${entries.length} entries, ${inNode.length} folder groups`, "identical groups"],
      ["  signatures per non-empty file", (signatures / files).toFixed(2)],
      ["  folderDuplicateGroups in Node", ms(nodeMs)],
      ["  the one-pass analysis in Node (parsed entries)", ms(onePassMs)],
      [
        "  Node memory growth (rss / heap)",
        `${mib(after.rss - before.rss)} / ${mib(after.heapUsed - before.heapUsed)}`,
      ],
      [
        "  in the web view",
        `${ms(inView.elapsed)} (${(inView.elapsed / nodeMs).toFixed(2)}x Node), longest slice ${ms(Math.max(0, ...inView.gaps))}`,
      ],
      ["  web process VmHWM / baseline RSS", `${mib(viewPeak)} / ${mib(webBaseline)}`],
    );
    await app.quit();

    // "Show duplicates" in a fresh launch: no cache holds the scan yet.
    app = await launch(home);
    await library(app.driver);
    const shownPids = processes(realpathSync(process.env.TOLVANE_APP));
    const shownBaseline = status(shownPids.web, "VmRSS");
    resetPeaks(shownPids);
    const shown = await inPage(
      app.driver,
      `${PAGE_HELPERS}
       buttonIn(card(args[0]), "Details").click();
       await until(() => document.querySelector("[data-browser-row]"));
       const show = buttonIn(document, "Show duplicates");
       await until(() => !show.disabled);
       ${HEARTBEAT}
       const started = performance.now();
       show.click();
       await until(() => marked("tolvane-duplicate-folder-groups-painted") !== undefined &&
         marked("tolvane-duplicate-file-groups-painted") !== undefined);
       return {
         files: marked("tolvane-duplicate-file-groups-painted") - started,
         folders: marked("tolvane-duplicate-folder-groups-painted") - started,
         gaps: beat.stop(),
       };`,
      name,
    );
    const shownPeak = peaks(shownPids).web;
    rows.push(
      ['  "Show duplicates" to file groups painted', ms(shown.files)],
      ["  ... to folder groups painted", ms(shown.folders)],
      ["  ... longest slice (page thread gap)", ms(Math.max(0, ...shown.gaps))],
      ["  ... web process VmHWM / baseline RSS", `${mib(shownPeak)} / ${mib(shownBaseline)}`],
    );

    // The export, click to the file written, against the floor: the entries read and a text of
    // the same length saved, through the same dialog.
    const csvDir = mkdtempSync(join(process.env.TOLVANE_E2E_TMP, "csv-"));
    const written = async (target, start) => {
      // The export reads the whole scan before its dialog opens.
      const title = `Export ${name} contents as CSV`;
      for (;;) {
        const open = await shownDialogs(app.driver);
        if (open.length === 1 && open[0].title === title) break;
        await new Promise((r) => setTimeout(r, 20));
      }
      await closeDialog(app.driver, target);
      let size = -1;
      let changedAt = 0;
      for (;;) {
        let now = 0;
        try {
          now = statSync(target).size;
        } catch {
          // Not there yet.
        }
        if (now !== size) [size, changedAt] = [now, performance.now()];
        else if (size > 0 && performance.now() - changedAt > 1000) break;
        await new Promise((r) => setTimeout(r, 20));
      }
      return { elapsed: changedAt - start, size };
    };
    await inPage(
      app.driver,
      `${PAGE_HELPERS}
       buttonIn(document, "Back").click();
       await until(() => card(args[0]));
       buttonIn(card(args[0]), "Details").click();
       await until(() => buttonIn(document, "Export CSV"));`,
      name,
    );
    let start = performance.now();
    await app.driver.executeScript(
      `[...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Export CSV").click()`,
    );
    const exported = await written(join(csvDir, "export.csv"), start);
    // Started without waiting: the session takes no other command while a script waits, and
    // the dialog is closed through the session.
    start = performance.now();
    await app.driver.executeScript(
      `const [scanId, length, title] = arguments;
       const bridge = window.__TOLVANE__;
       window.__benchFloor = bridge.invoke("list_catalogue_scan_entries", { scanId })
         .then(() => bridge.invoke("save_csv_file",
           { defaultFilename: "floor.csv", contents: "x".repeat(length), title }));`,
      scanId,
      exported.size - 3,
      `Export ${name} contents as CSV`,
    );
    const floor = await written(join(csvDir, "floor.csv"), start);
    await inPage(app.driver, "await window.__benchFloor;");
    rows.push(
      [
        "  Export CSV, click to file written",
        `${ms(exported.elapsed)} (${(exported.elapsed / floor.elapsed).toFixed(2)}x floor, ${mib(exported.size)})`,
      ],
      ["  floor: read entries + save a text as long", ms(floor.elapsed)],
    );
  } catch (error) {
    // What was measured before the failure is still printed.
    rows.push([`${name}: failed`, `${error.name}: ${error.message}`.slice(0, 300)]);
    console.error(error.stack);
  } finally {
    await app.quit();
  }
}
printRows("duplicate review benchmark", rows);
