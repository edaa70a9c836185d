// The desktop services a machine here lacks, played by shell_dbus_service.py on the test's
// session bus: a notification server, a status-bar watcher whose "activate" clicks the item, and
// a file manager that records what it is asked to show.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { WAIT_TIMEOUT_MS, sleep } from "./harness.mjs";

const HERE = dirname(fileURLToPath(import.meta.url));
const ICON_SIZE = 22;

// The status-bar glyph's states as the alphas at (2, 16), which lies in the chevron only, and at
// (3, 19), which lies in the pause bars only.
export const GLYPH = { idle: [0, 0], syncing: [143, 0], paused: [0, 127] };

// The service's output: events as they come, and one answer per command in order.
export class DesktopServices {
  async start() {
    this.child = spawn("/usr/bin/python3", [join(HERE, "shell_dbus_service.py")], {
      stdio: ["pipe", "pipe", "inherit"],
    });
    this.events = [];
    this.answers = [];
    this.waiting = [];
    createInterface({ input: this.child.stdout }).on("line", (line) => {
      const message = JSON.parse(line);
      if ("ok" in message) this.waiting.shift()?.(message);
      else this.events.push(message);
    });
    await this.waitForEvent((e) => e.event === "ready");
  }

  // Waits for the process to end, so that its bus names are gone.
  async stop() {
    const ended = new Promise((r) => this.child.once("exit", r));
    this.child.stdin.end();
    this.child.kill();
    if (this.child.exitCode === null && this.child.signalCode === null) await ended;
  }

  async command(request) {
    const answer = new Promise((resolve) => this.waiting.push(resolve));
    this.child.stdin.write(`${JSON.stringify(request)}\n`);
    const message = await answer;
    if (!message.ok) throw new Error(`${request.cmd}: ${message.error}`);
    return message.reply;
  }

  async waitForEvent(match, from = 0) {
    const deadline = Date.now() + WAIT_TIMEOUT_MS;
    for (;;) {
      const found = this.events.slice(from).find(match);
      if (found) return found;
      if (Date.now() > deadline)
        throw new Error(`no matching event; got ${JSON.stringify(this.events.slice(from))}`);
      await sleep(50);
    }
  }

  // The alpha of one pixel of the item's icon, from the ARGB32 bytes.
  async iconAlpha(row, col) {
    const icon = await this.command({ cmd: "icon" });
    assert.equal(icon.pixmaps.length, 1);
    const { width, height, argb } = icon.pixmaps[0];
    assert.equal(width, ICON_SIZE);
    assert.equal(height, ICON_SIZE);
    const bytes = Buffer.from(argb, "base64");
    return bytes[(row * ICON_SIZE + col) * 4];
  }

  /** Waits until the glyph shows one of the `GLYPH` states. */
  async waitForGlyph(state) {
    let seen;
    for (const started = Date.now(); Date.now() - started < WAIT_TIMEOUT_MS;) {
      seen = [await this.iconAlpha(2, 16), await this.iconAlpha(3, 19)];
      if (seen[0] === state[0] && seen[1] === state[1]) return;
      await sleep(100);
    }
    assert.deepEqual(seen, state);
  }
}
