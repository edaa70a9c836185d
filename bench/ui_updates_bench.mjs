// The updater in the running application: a 200 MiB release from a loopback host, downloaded
// and verified through the "Software Update" dialog of the main window, against `curl -o` and
// `b2sum` of the same archive in the same run. The archive's only member is one the updater
// never installs, so each run ends, verified, at the install's refusal and nothing is replaced.
// Also the application's and its web process's peak memory growth (VmHWM) and the longest
// animation-frame gap of the main window while the download runs.
// Run by `scripts/bench ui-updates` under the end-to-end session; never a test.
import { execFile, execFileSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import {
  chmodSync,
  closeSync,
  copyFileSync,
  createReadStream,
  mkdtempSync,
  openSync,
  readFileSync,
  rmSync,
  statSync,
  writeSync,
} from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { launchApp } from "../tests/e2e/harness.mjs";
import { makeSigner } from "../tests/e2e/releaseHost.mjs";
import { peaks, processes, resetPeaks, status } from "./procfs.mjs";

const ARCHIVE_MIB = 200;
const RUNS = Number(process.env.TOLVANE_BENCH_RUNS ?? 3);
const MEMBER = "not-installed";
const REFUSED = `archive member ${MEMBER} is not allowed`;
const DIALOG = "section[aria-label='Software Update']";

const work = mkdtempSync(join(process.env.TOLVANE_E2E_TMP, "update-bench-"));
const archive = join(work, "update.tar");
{
  const payload = join(work, MEMBER);
  const fd = openSync(payload, "w");
  for (let i = 0; i < ARCHIVE_MIB; i++) writeSync(fd, randomBytes(1 << 20));
  closeSync(fd);
  execFileSync("tar", ["-cf", archive, "-C", work, MEMBER]);
  rmSync(payload);
}
const signer = makeSigner();
const signature = signer.sign(readFileSync(archive));
const archiveBytes = statSync(archive).size;

const server = createServer((request, response) => {
  if (request.url === "/latest.json") {
    response.writeHead(200, { "Content-Type": "application/json" });
    response.end(
      JSON.stringify({
        version: "0.1.1",
        notes: "A large release.",
        pub_date: "2026-12-01T10:00:00Z",
        platforms: { "linux-x86_64": { url: `${base}/update.tar`, signature } },
      }),
    );
    return;
  }
  if (request.url === "/update.tar") {
    response.writeHead(200, { "Content-Length": archiveBytes });
    createReadStream(archive).pipe(response);
    return;
  }
  response.writeHead(404);
  response.end();
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const base = `http://127.0.0.1:${server.address().port}`;

const seconds = (started) => Number(process.hrtime.bigint() - started) / 1e9;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const mib = (bytes) => `${(bytes / 1024 / 1024).toFixed(1)} MiB`;

// curl writes the archive, b2sum reads it back: the floor of any download-then-verify.
// Asynchronous, so the host in this process keeps serving.
const run = (command, args) =>
  new Promise((resolve, reject) =>
    execFile(command, args, (error) => (error ? reject(error) : resolve())),
  );
async function floorRun() {
  const out = join(work, "curl.out");
  rmSync(out, { force: true });
  const started = process.hrtime.bigint();
  await run("curl", ["-sf", "-o", out, `${base}/update.tar`]);
  await run("b2sum", [out]);
  const taken = seconds(started);
  rmSync(out);
  return taken;
}

// The application runs from a copy of its folder: the staging folder goes there.
const folder = mkdtempSync(join(work, "install-"));
const binary = join(folder, "vorlan_scanner");
copyFileSync(process.env.TOLVANE_APP, binary);
chmodSync(binary, 0o755);

// The main window's longest gap between animation frames from `start` to `stop`.
const FRAMES = `
  window.__benchFrames ??= {
    start() {
      const frames = (this.run = { last: performance.now(), worst: 0, on: true });
      const frame = () => {
        const now = performance.now();
        frames.worst = Math.max(frames.worst, now - frames.last);
        frames.last = now;
        if (frames.on) requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
    },
    stop() {
      const frames = this.run;
      frames.on = false;
      // A page that drew no frame since the last one has a gap up to now.
      return Math.max(frames.worst, performance.now() - frames.last);
    },
  };`;
const buttonIn = (caption) =>
  `[...document.querySelectorAll("${DIALOG} button")].find((b) => b.textContent === "${caption}")`;

const rows = [];
const app = await launchApp({
  binary,
  env: { TOLVANE_UPDATE_ENDPOINTS: `${base}/latest.json`, TOLVANE_UPDATE_PUBKEY: signer.pubkey },
});
try {
  const { driver } = app;
  await driver.manage().setTimeouts({ script: 600_000 });
  const pids = processes(binary);
  const offered = () =>
    driver.wait(() => driver.executeScript(`return !!${buttonIn("Install Update")}`), 60_000);
  // The automatic check offers the release; later runs ask again with "Try Again".
  await offered();
  await driver.executeScript(FRAMES);
  for (let i = 0; i < RUNS; i++) {
    if (i > 0) {
      await driver.executeScript(`${buttonIn("Try Again")}.click()`);
      await offered();
    }
    // The floor under the same window, for the frame gaps the machine alone makes.
    await driver.executeScript("window.__benchFrames.start()");
    const floor = await floorRun();
    const floorGap = await driver.executeScript("return window.__benchFrames.stop()");

    const rss = { app: status(pids.app, "VmRSS"), web: status(pids.web, "VmRSS") };
    resetPeaks(pids);
    // From the click to the refusal that follows verification.
    const outcome = await driver.executeAsyncScript(
      `const done = arguments[0];
       const dialog = () => document.querySelector("${DIALOG}");
       const started = performance.now();
       window.__benchFrames.start();
       const observer = new MutationObserver(() => {
         const text = dialog()?.innerText ?? "";
         if (!text.includes("Could not check for updates.")) return;
         observer.disconnect();
         done({ ms: performance.now() - started, gap: window.__benchFrames.stop(), text });
       });
       observer.observe(document.body, { subtree: true, childList: true, characterData: true });
       ${buttonIn("Install Update")}.click();`,
    );
    if (!outcome.text.includes(`Update install failed: ${REFUSED}`)) {
      throw new Error(`the run did not end at the install's refusal: ${outcome.text}`);
    }
    const peak = peaks(pids);
    rows.push({
      floor,
      floorGap,
      taken: outcome.ms / 1000,
      gap: outcome.gap,
      app: peak.app - rss.app,
      web: peak.web - rss.web,
    });
  }
} catch (error) {
  await app.saveArtifacts("ui-updates");
  throw error;
} finally {
  await app.quit();
  server.close();
  rmSync(work, { recursive: true, force: true });
}

const ms = (v) => `${v.toFixed(0)} ms`;
console.log(
  `| ${ARCHIVE_MIB} MiB, loopback | curl -o + b2sum | its frame gap | the app | ratio | ` +
    `its frame gap | app VmHWM growth | web process VmHWM growth |`,
);
console.log("|---|---|---|---|---|---|---|---|");
rows.forEach((r, i) =>
  console.log(
    `| run ${i + 1} | ${r.floor.toFixed(2)} s | ${ms(r.floorGap)} | ${r.taken.toFixed(2)} s | ` +
      `${(r.taken / r.floor).toFixed(2)} x | ${ms(r.gap)} | ${mib(r.app)} | ${mib(r.web)} |`,
  ),
);
const of = (key) => rows.map((r) => r[key]);
const floor = median(of("floor"));
const taken = median(of("taken"));
console.log(
  `| median / worst | ${floor.toFixed(2)} s | ${ms(Math.max(...of("floorGap")))} | ` +
    `${taken.toFixed(2)} s | ${(taken / floor).toFixed(2)} x | ${ms(Math.max(...of("gap")))} | ` +
    `${mib(Math.max(...of("app")))} | ${mib(Math.max(...of("web")))} |`,
);
const verdict = (met) => (met ? "met" : "not met");
console.log(
  `Goals: ratio <= 1.5 x: ${verdict(taken / floor <= 1.5)}; ` +
    `app VmHWM growth < 32 MiB: ${verdict(Math.max(...of("app")) < 32 * 1024 * 1024)}; ` +
    `frame gap <= 100 ms: ${verdict(Math.max(...of("gap")) <= 100)}.`,
);
