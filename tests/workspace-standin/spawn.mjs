// Starts main.mjs as a child process and stops it by pid: for the end-to-end harness, each
// interface test file that talks to the service, and the stand-in's own tests.
import { spawn } from "node:child_process";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

const MAIN = join(dirname(fileURLToPath(import.meta.url)), "main.mjs");
const START_TIMEOUT_MS = 10_000;
const STOP_TIMEOUT_MS = 3_000;

/** One control call (see control.mjs); throws with the answer's text unless it is OK. */
export async function controlCall(url, controlKey, name, body = {}) {
  const response = await fetch(`${url}/__control/${name}`, {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Control-Key": controlKey },
    body: JSON.stringify(body),
  });
  const text = await response.text();
  if (!response.ok) throw new Error(`control ${name}: ${response.status} ${text}`);
  return JSON.parse(text);
}

/**
 * Starts the stand-in for `origins`; answers {url, controlKey, pid, control(name, body), stop()}.
 * Its standard error goes to ours.
 */
export async function spawnWorkspaceStandin({ origins }) {
  const child = spawn(process.execPath, [MAIN, ...origins.flatMap((o) => ["--origin", o])], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  const exited = new Promise((resolve) => child.once("exit", resolve));
  const lines = createInterface({ input: child.stdout });
  let timer;
  try {
    const first = await Promise.race([
      new Promise((resolve) => lines.once("line", resolve)),
      exited.then((code) => {
        throw new Error(`the workspace stand-in exited with ${code} before it listened`);
      }),
      new Promise((_, reject) => {
        timer = setTimeout(
          () => reject(new Error("the workspace stand-in did not start")),
          START_TIMEOUT_MS,
        );
      }),
    ]);
    const { url, controlKey } = JSON.parse(first);
    // It prints nothing more; keep the pipe drained all the same.
    child.stdout.resume();
    let stopped = null;
    return {
      url,
      controlKey,
      pid: child.pid,
      control: (name, body) => controlCall(url, controlKey, name, body),
      stop() {
        stopped ??= stopChild(child, exited);
        return stopped;
      },
    };
  } catch (error) {
    await stopChild(child, exited);
    throw error;
  } finally {
    clearTimeout(timer);
    lines.close();
  }
}

async function stopChild(child, exited) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  child.kill("SIGTERM");
  let timer;
  const ended = await Promise.race([
    exited.then(() => true),
    new Promise((resolve) => (timer = setTimeout(() => resolve(false), STOP_TIMEOUT_MS))),
  ]);
  clearTimeout(timer);
  if (!ended) {
    child.kill("SIGKILL");
    await exited;
  }
}
