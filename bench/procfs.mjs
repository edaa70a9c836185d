// The application's processes and their memory, read from /proc, for the benchmarks that run
// the real application.
import { readFileSync, readdirSync, readlinkSync, writeFileSync } from "node:fs";

export function status(pid, key) {
  const line = readFileSync(`/proc/${pid}/status`, "utf8")
    .split("\n")
    .find((l) => l.startsWith(`${key}:`));
  return line ? Number(line.split(/\s+/)[1]) * 1024 : 0;
}

function parentOf(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  return Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
}

// The application (by its executable) and every web process it started.
export function webProcesses(binary) {
  const pids = readdirSync("/proc").filter((name) => /^\d+$/.test(name));
  const exe = (pid) => {
    try {
      return readlinkSync(`/proc/${pid}/exe`);
    } catch {
      return "";
    }
  };
  const app = pids.find((pid) => exe(pid) === binary);
  if (!app) throw new Error(`no process runs ${binary}`);
  const web = pids.filter(
    (pid) => exe(pid).endsWith("WebKitWebProcess") && String(parentOf(pid)) === app,
  );
  return { app, web };
}

// The application and its biggest web process: the main window's.
export function processes(binary) {
  const { app, web } = webProcesses(binary);
  const biggest = web.sort((a, b) => status(b, "VmRSS") - status(a, "VmRSS"))[0];
  if (!biggest) throw new Error("no web process of the application");
  return { app, web: biggest };
}

// VmHWM from here on.
export function resetPeaks(pids) {
  for (const pid of Object.values(pids)) writeFileSync(`/proc/${pid}/clear_refs`, "5");
}

export function peaks(pids) {
  return Object.fromEntries(Object.entries(pids).map(([k, pid]) => [k, status(pid, "VmHWM")]));
}
