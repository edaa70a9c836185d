// "[tolvane perf] " timing lines, each also a performance measure of the same label, so a
// test or a benchmark reads them without the console.
export function logPerf(label: string, startedAt: number, detail?: string) {
  const duration = performance.now() - startedAt;
  try {
    performance.measure(label, { start: startedAt, duration });
  } catch {
    // An engine without measure options keeps the console line.
  }
  const suffix = detail ? ` (${detail})` : "";
  console.log(`[tolvane perf] ${label}: ${duration.toFixed(1)}ms${suffix}`);
}

export async function timed<T>(label: string, work: () => Promise<T>, detail?: string) {
  const startedAt = performance.now();
  try {
    return await work();
  } finally {
    logPerf(label, startedAt, detail);
  }
}
