// A sign-out that stopped running uploads says so in the main window. Made in Settings, the
// sign-out reloads the main window, so the note waits in local storage until that window shows
// it once.
import { readStorage, writeStorage } from "./storage";

const SIGN_OUT_STOPPED_SYNCS_KEY = "tolvane-sign-out-stopped-syncs-v1";

export function noteSyncsStoppedBySignOut(): void {
  writeStorage(SIGN_OUT_STOPPED_SYNCS_KEY, "true");
}

/** Whether a sign-out stopped uploads since the last call; the note is gone afterwards. */
export function takeSyncsStoppedBySignOut(): boolean {
  const noted = readStorage(SIGN_OUT_STOPPED_SYNCS_KEY, (text) => text !== null, false);
  if (noted) {
    try {
      window.localStorage.removeItem(SIGN_OUT_STOPPED_SYNCS_KEY);
    } catch {
      // Kept: the line shows again on the next load, which is harmless.
    }
  }
  return noted;
}
