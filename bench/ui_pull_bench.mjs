// The workspace pull of other members' drives, in the automation build's Settings window: 5 and
// then 20 exports of 5,000 files from the workspace stand-in (benchmark mode: requests only
// counted), each pull in a fresh app. Click to the result line, split by the pull's timing
// lines, and the growth of the web processes' VmHWM over the pull. Floor, same run, in the
// Settings window of a fresh app: the same 20 scan results (made by the pull's own converter,
// bundled for Node) written as text and saved with import_catalogue_scan, one after another.
// Run by `scripts/bench ui-pull` under the end-to-end tests' session; never a test.
import { availableParallelism, loadavg } from "node:os";
import { realpathSync } from "node:fs";
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";
import { launchApp, makeHome, openWindow, startWorkspace } from "../tests/e2e/harness.mjs";
import { resetPeaks, status, webProcesses } from "./procfs.mjs";
import { inPage, PAGE_UNTIL, printRows, standinControl } from "./ui_bench.mjs";

const FILES = 5000;
const COUNTS = [5, 20];
const USER = "bench-user";
const WORKSPACE = { userId: USER, workspaceId: "ws-bench", workspaceName: "Bench Studio" };
const PULL_BUTTON = "Pull workspace metadata to this computer";
const MESSAGE = ".settings-message[role=status]";
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Another member's upload of drive `i`: the root record, 49 folders and 4,950 files, every
// tenth file with a workspace thumbnail.
function memberExport(i) {
  const at = Date.UTC(2026, 0, 1) + i * 60_000;
  const files = [{ path: ".", name: `Drive ${i}`, kind: "folder", size: 0 }];
  for (let f = 0; files.length < FILES; f++) {
    const folder = `folder-${String(Math.floor(f / 100)).padStart(2, "0")}`;
    if (f % 100 === 0) files.push({ path: folder, name: folder, kind: "folder", size: 0 });
    if (files.length >= FILES) break;
    const name = `IMG_${String(f).padStart(5, "0")}.jpg`;
    const file = {
      path: `${folder}/${name}`,
      name,
      kind: "file",
      size: 1_000_000 + f,
      extension: "jpg",
      modifiedAt: at - f * 1000,
    };
    if (f % 10 === 0) {
      Object.assign(file, {
        thumbnailR2Key: `thumbnails/d${i}/s${i}/pack.bin#item=${f}`,
        thumbnailContentType: "image/jpeg",
        thumbnailSize: 20_000,
      });
    }
    files.push(file);
  }
  return {
    workspaceId: WORKSPACE.workspaceId,
    ownerUserId: "bench-member",
    scan: {
      _id: `bench-scan-${i}`,
      completedAt: at,
      startedAt: at - 60_000,
      rootPath: `/media/member/Drive ${i}`,
      fileCount: files.filter((file) => file.kind !== "folder").length,
      folderCount: files.filter((file) => file.kind === "folder").length,
    },
    drive: { _id: `bench-drive-${i}`, name: `Drive ${i}`, nickname: `Drive ${i}` },
    files,
  };
}

// The pull's converter, bundled from the interface's source for Node.
async function loadConverter() {
  const require = createRequire(fileURLToPath(new URL("../ui/package.json", import.meta.url)));
  const { build } = require("esbuild");
  const entry = fileURLToPath(
    new URL("../ui/src/features/workspace/pull/exportToScanResult.ts", import.meta.url),
  );
  const { outputFiles } = await build({
    entryPoints: [entry],
    bundle: true,
    format: "esm",
    platform: "neutral",
    write: false,
  });
  return import(
    `data:text/javascript;base64,${Buffer.from(outputFiles[0].text).toString("base64")}`
  );
}

const standin = await startWorkspace();
const control = standinControl(standin);

async function signedInApp(workspace) {
  const app = await launchApp({ home: makeHome(), workspace });
  const { driver } = app;
  await driver.manage().setTimeouts({ script: 3_600_000 });
  await inPage(
    driver,
    `${PAGE_UNTIL}
     await until(() => !document.getElementById("startup-splash") &&
       document.body.textContent.includes("Drive library"));`,
  );
  await driver.executeScript(
    `localStorage.setItem("tolvane-auto-index-mounted-drives", "false");
     localStorage.setItem("tolvane-onboarding-tour-seen-v1", "true");
     return window.__TOLVANE_TEST__.signIn(arguments[0]);`,
    USER,
  );
  return app;
}

// One pull of `count` exports in a fresh app: wall time, VmHWM growth, timing lines.
async function measurePull(count) {
  await control("reset");
  await control("seed", { memberships: [WORKSPACE] });
  // One call per export keeps each body well under the control API's limit.
  for (let i = 0; i < count; i++) await control("seed", { exports: [memberExport(i)] });
  const app = await signedInApp(standin);
  try {
    const { driver } = app;
    await openWindow(app, "preferences", "index.html?mode=preferences");
    await inPage(
      driver,
      `${PAGE_UNTIL}
       await until(() => [...document.querySelectorAll("button")]
         .some((b) => b.textContent.trim() === args[0] && !b.disabled));`,
      PULL_BUTTON,
    );
    await control("benchmark", { on: true });
    // The Settings window may have a web process of its own.
    const pids = webProcesses(realpathSync(process.env.TOLVANE_APP)).web;
    resetPeaks(pids);
    const before = new Map(pids.map((pid) => [pid, status(pid, "VmHWM")]));
    // The page stamps the click and the first look that finds the result line.
    await driver.executeScript(
      `const [text, selector] = arguments;
       const bench = (window.__benchPull = { started: performance.now() });
       [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === text).click();
       const look = () => {
         const line = document.querySelector(selector)?.textContent ?? "";
         if (line.startsWith("Pulled ")) {
           bench.wall = performance.now() - bench.started;
           bench.line = line;
         } else if (line && !line.startsWith("Pulling ")) bench.failed = line;
         else setTimeout(look, 10);
       };
       look();`,
      PULL_BUTTON,
      MESSAGE,
    );
    let bench;
    for (;;) {
      await sleep(250);
      bench = await driver.executeScript("return window.__benchPull");
      if (bench.failed) throw new Error(`the pull failed: ${bench.failed}`);
      if (bench.wall !== undefined) break;
    }
    const growth = Math.max(...pids.map((pid) => status(pid, "VmHWM") - before.get(pid)));
    const peak = Math.max(...pids.map((pid) => status(pid, "VmHWM")));
    const stages = Object.fromEntries(
      app.log
        .split("\n")
        .filter((line) => line.includes("[tolvane perf] workspace pull "))
        .map((line) => {
          const [, stage, ms] = /workspace pull (.+?): ([\d.]+)ms/.exec(line);
          return [stage, Number(ms)];
        }),
    );
    const { benchmark } = await control("counters");
    return { ...bench, growth, peak, stages, handlingMs: benchmark.handlingMs };
  } catch (error) {
    error.message += `\n--- application output ---\n${app.log.slice(-4000)}`;
    throw error;
  } finally {
    await app.quit();
  }
}

// The same results saved from the page of a fresh app, one import after another.
async function measureFloor(count) {
  const { workspaceExportToScanResult } = await loadConverter();
  const results = [];
  const saved = [];
  for (let i = 0; i < count; i++) {
    const item = memberExport(i);
    const { result } = workspaceExportToScanResult(
      { ...item, ownedByCurrentUser: false },
      WORKSPACE.workspaceName,
      saved,
    );
    const scanId = `workspace:${item.scan._id}`;
    saved.push({ id: scanId, rootPath: result.rootPath, cloudDriveId: item.drive._id });
    results.push([scanId, result]);
  }
  const app = await launchApp({ home: makeHome() });
  try {
    const { driver } = app;
    await driver.manage().setTimeouts({ script: 3_600_000 });
    // The window the pull runs in.
    await openWindow(app, "preferences", "index.html?mode=preferences");
    await driver.executeScript("window.__benchResults = []");
    // Handed over one by one as text and parsed by the page, untimed, so that they are the
    // page's own objects, as the pull's are.
    for (const pair of results)
      await driver.executeScript(
        "window.__benchResults.push(JSON.parse(arguments[0]))",
        JSON.stringify(pair),
      );
    return await inPage(
      driver,
      // The pull's own way in: the result written once as text, then the import.
      `const started = performance.now();
       for (const [scanId, result] of window.__benchResults)
         await window.__TOLVANE__.invokeText("import_catalogue_scan", [
           '{"result":', JSON.stringify(result),
           \`,"scanId":\${JSON.stringify(scanId)},"syncStatus":"synced"}\`,
         ]);
       return performance.now() - started;`,
    );
  } finally {
    await app.quit();
  }
}

try {
  const load = loadavg().map((v) => v.toFixed(2));
  const pulls = {};
  for (const count of COUNTS) pulls[count] = await measurePull(count);
  const last = COUNTS[COUNTS.length - 1];
  const floorMs = await measureFloor(last);
  const loadAfter = loadavg().map((v) => v.toFixed(2));

  const ms = (v) => `${v.toFixed(0)} ms`;
  const mib = (v) => `${(v / 1024 / 1024).toFixed(0)} MiB`;
  const big = pulls[last];
  const ratio = big.wall / floorMs;
  const growthRatio = big.growth / pulls[COUNTS[0]].growth;
  const cores = availableParallelism();
  const goal = (met, text) => (cores >= 8 ? `${text}: ${met ? "met" : "not met"}` : text);
  const stageRows = Object.entries(big.stages).map(([stage, v]) => [`  ${stage}`, ms(v)]);
  printRows("workspace pull benchmark", [
    [
      "exports",
      `${COUNTS.join(" and ")} of ${FILES.toLocaleString("en")} files, another member's drives`,
    ],
    ["load average (1, 5, 15 min) before / after", `${load.join(" ")} / ${loadAfter.join(" ")}`],
    ...COUNTS.map((count) => [`pull of ${count}: click to the result line`, ms(pulls[count].wall)]),
    [`stages of the pull of ${last} (timing lines)`, ""],
    ...stageRows,
    ["  stand-in handling", ms(big.handlingMs)],
    [`floor: ${last} import_catalogue_scan from the page`, ms(floorMs)],
    ["pull / floor", `${ratio.toFixed(2)}x`],
    ...COUNTS.map((count) => [
      `web VmHWM growth over the pull of ${count} (peak)`,
      `${mib(pulls[count].growth)} (${mib(pulls[count].peak)})`,
    ]),
    [
      `goals (${cores} cores${cores >= 8 ? "" : ", fewer than 8: printed only"})`,
      `${goal(ratio <= 1.3, `pull ${ratio.toFixed(2)}x floor (<= 1.3x)`)}; ` +
        `${goal(growthRatio <= 1.2, `VmHWM growth of ${last} ${growthRatio.toFixed(2)}x that of ${COUNTS[0]} (<= 1.2x)`)}`,
    ],
    ["result line", big.line],
  ]);
} finally {
  await standin.stop();
}
