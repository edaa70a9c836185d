// Tells the native side while the user works in the window, so background thumbnail workers
// yield: true at the first input after a quiet spell, false 3 s after the last one and when
// the window's interface goes away. The calls are fire-and-forget.
import { useEffect } from "react";
import { setThumbnailUserActive } from "../../native/commands";

export const USER_IDLE_MS = 3000;
const EVENTS = ["pointerdown", "pointermove", "wheel", "scroll", "keydown"] as const;

export interface ActivityTarget {
  addEventListener(type: string, listener: () => void, options?: AddEventListenerOptions): void;
  removeEventListener(type: string, listener: () => void): void;
}

/** Starts watching `target`; answers the stop operation. */
export function watchUserActivity(
  target: ActivityTarget,
  send: (isActive: boolean) => void,
): () => void {
  let timer: ReturnType<typeof setTimeout> | null = null;
  const quiet = () => {
    timer = null;
    send(false);
  };
  const onInput = () => {
    if (timer === null) send(true);
    else clearTimeout(timer);
    timer = setTimeout(quiet, USER_IDLE_MS);
  };
  for (const type of EVENTS) target.addEventListener(type, onInput, { passive: true });
  return () => {
    for (const type of EVENTS) target.removeEventListener(type, onInput);
    if (timer !== null) clearTimeout(timer);
    send(false);
  };
}

const sendActivity = (isActive: boolean) => {
  setThumbnailUserActive({ isActive }).catch(() => {});
};

export function useUserActivity(watches: boolean) {
  useEffect(() => {
    if (!watches) return;
    return watchUserActivity(window, sendActivity);
  }, [watches]);
}
