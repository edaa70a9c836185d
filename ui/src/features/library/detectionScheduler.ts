// When detection passes run. The command thread answers one call at a time, so a pass is
// skipped while the previous listing is pending: behind a long import, passes would otherwise
// pile up and replay stale listings. A "mounted-drives-changed" event runs a pass at once and
// one 250 ms later (a further event restarts that wait); an event pass that meets a pending
// listing runs when it answers, since that listing may predate the change.
export const DETECTION_INTERVAL_MS = 500;
export const DRIVES_CHANGED_SETTLE_MS = 250;

export interface SchedulerTimers {
  setTimeout(callback: () => void, ms: number): unknown;
  clearTimeout(id: unknown): void;
}

const WINDOW_TIMERS: SchedulerTimers = {
  setTimeout: (callback, ms) => globalThis.setTimeout(callback, ms),
  clearTimeout: (id) => globalThis.clearTimeout(id as ReturnType<typeof setTimeout>),
};

export interface DetectionScheduler {
  /** A tick, focus or visibility pass; skipped while a listing is pending. */
  pass(): Promise<void>;
  drivesChanged(): void;
  stop(): void;
}

export function createDetectionScheduler(
  runPass: () => Promise<void>,
  timers: SchedulerTimers = WINDOW_TIMERS,
): DetectionScheduler {
  let pending: Promise<void> | null = null;
  let rerun = false;
  let settleTimer: unknown = null;
  let stopped = false;

  const start = (): Promise<void> => {
    const call = (async () => runPass())()
      .catch((error: unknown) => console.warn("Could not list mounted drives.", error))
      .finally(() => {
        pending = null;
        if (rerun && !stopped) {
          rerun = false;
          void start();
        }
      });
    pending = call;
    return call;
  };

  const eventPass = () => {
    if (stopped) return;
    if (pending) rerun = true;
    else void start();
  };

  return {
    pass() {
      if (stopped || pending) return Promise.resolve();
      return start();
    },
    drivesChanged() {
      eventPass();
      if (settleTimer !== null) timers.clearTimeout(settleTimer);
      settleTimer = timers.setTimeout(() => {
        settleTimer = null;
        eventPass();
      }, DRIVES_CHANGED_SETTLE_MS);
    },
    stop() {
      stopped = true;
      if (settleTimer !== null) timers.clearTimeout(settleTimer);
      settleTimer = null;
    },
  };
}
