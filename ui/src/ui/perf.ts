// "[tolvane perf] " timing lines. `logPerf` and `timed` also record a performance measure of the
// same label, so a test or a benchmark reads them without the console.

/** The line itself, for a caller that writes it where it wants. */
export function perfLine(label: string, ms: number, detail?: string): string {
  const suffix = detail ? ` (${detail})` : "";
  return `[tolvane perf] ${label}: ${ms.toFixed(1)}ms${suffix}`;
}

export function logPerf(label: string, startedAt: number, detail?: string) {
  const duration = performance.now() - startedAt;
  try {
    performance.measure(label, { start: startedAt, duration });
  } catch {
    // An engine without measure options keeps the console line.
  }
  console.log(perfLine(label, duration, detail));
}

/** Runs `work`, then writes its timing line, also when it fails. */
export async function timed<T>(label: string, work: () => Promise<T>, detail?: string) {
  const startedAt = performance.now();
  try {
    return await work();
  } finally {
    logPerf(label, startedAt, detail);
  }
}
