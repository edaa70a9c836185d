// The main window's splash stays up at least this long after the page started, then fades.
export const SPLASH_MIN_VISIBLE_MS = 950;

declare global {
  interface Window {
    __VORLAN_STARTUP_STARTED_AT__?: number;
  }
}

export function splashWaitMs(startedAt: number | undefined, now: number): number {
  return Math.max(0, SPLASH_MIN_VISIBLE_MS - (now - (startedAt ?? now)));
}

export function removeSplash(): void {
  document.getElementById("startup-splash")?.remove();
}

// Returns a cancel for the page going away before the fade begins. A busy page renders its
// frames late: the fade starts in a frame, and the splash goes when the fade has run, not a
// fixed time after it was asked for.
export function hideSplashWhenDue(): () => void {
  const splash = document.getElementById("startup-splash");
  if (!splash) return () => {};
  let frame = 0;
  const wait = setTimeout(
    () => {
      frame = requestAnimationFrame(() => {
        splash.classList.add("is-hiding");
        const fade = splash.getAnimations().find((a) => a instanceof CSSTransition);
        const remove = () => splash.remove();
        if (fade) fade.finished.then(remove, remove);
        else remove();
      });
    },
    splashWaitMs(window.__VORLAN_STARTUP_STARTED_AT__, Date.now()),
  );
  return () => {
    clearTimeout(wait);
    cancelAnimationFrame(frame);
  };
}
