// Polls that back up the native events: the first call at once, then one per interval; a tick
// is skipped while the last call is still pending; a failed call writes a console warning and
// the next tick tries again. A poll stops when its view goes away or its condition ends.
import { useEffect, useRef } from "react";

export interface PollTimers {
  setInterval(callback: () => void, ms: number): unknown;
  clearInterval(id: unknown): void;
}

const WINDOW_TIMERS: PollTimers = {
  setInterval: (callback, ms) => globalThis.setInterval(callback, ms),
  clearInterval: (id) => globalThis.clearInterval(id as ReturnType<typeof setInterval>),
};

/** Starts polling `poll`; answers the stop operation. */
export function startPolling(
  poll: () => Promise<unknown>,
  intervalMs: number,
  warning: string,
  timers: PollTimers = WINDOW_TIMERS,
): () => void {
  let pending = false;
  let stopped = false;
  const tick = () => {
    if (pending || stopped) return;
    pending = true;
    let call: Promise<unknown>;
    try {
      call = poll();
    } catch (error) {
      call = Promise.reject(error);
    }
    call
      .catch((error: unknown) => {
        if (!stopped) console.warn(warning, error);
      })
      .finally(() => {
        pending = false;
      });
  };
  tick();
  const id = timers.setInterval(tick, intervalMs);
  return () => {
    stopped = true;
    timers.clearInterval(id);
  };
}

/** Polls while `active`; the latest `poll` is called without restarting the interval. */
export function usePolling(
  poll: () => Promise<unknown>,
  intervalMs: number,
  active: boolean,
  warning: string,
) {
  const latest = useRef(poll);
  latest.current = poll;
  useEffect(() => {
    if (!active) return;
    return startPolling(() => latest.current(), intervalMs, warning);
  }, [active, intervalMs, warning]);
}
