// The main window's splash stays up at least this long after the page started, then fades.
export const SPLASH_MIN_VISIBLE_MS = 950;
export const SPLASH_FADE_MS = 220;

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

// Returns a cancel for the page going away before the fade ends.
export function hideSplashWhenDue(): () => void {
  const splash = document.getElementById("startup-splash");
  if (!splash) return () => {};
  let fade: ReturnType<typeof setTimeout> | undefined;
  const wait = setTimeout(
    () => {
      splash.classList.add("is-hiding");
      fade = setTimeout(() => splash.remove(), SPLASH_FADE_MS);
    },
    splashWaitMs(window.__VORLAN_STARTUP_STARTED_AT__, Date.now()),
  );
  return () => {
    clearTimeout(wait);
    clearTimeout(fade);
  };
}
