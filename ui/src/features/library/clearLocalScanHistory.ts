// Clears every saved scan of this computer: the catalogue with its thumbnail cache, then the
// interface's store. The saved scans are read back whatever happened, so the figures show
// what the catalogue now holds even after a clear that failed halfway. Cloud data is not
// touched.
import { listCatalogueScanSessions } from "../../native/commands";
import { announceScanHistoryCleared, announceScansForgotten } from "../../state/scanHistoryChannel";
import { clearLocalScanStore } from "../../state/scanStore";
import type { WindowAction, WindowStatus } from "../../state/windowState";

export const CLEARING_HISTORY_LINE = "Clearing local scan history on this computer...";
export const HISTORY_CLEARED_LINE = "Local scan history cleared. Cloud data was not changed.";
export const CLEAR_HISTORY_FAILED_LINE = "Could not clear local scan history.";

export async function clearLocalScanHistory(
  dispatch: (action: WindowAction) => void,
  setMessage: (text: string, status?: WindowStatus) => void,
): Promise<void> {
  setMessage(CLEARING_HISTORY_LINE);
  dispatch({ type: "libraryCleared" });
  announceScansForgotten("all");
  let failure: string | null = null;
  try {
    await clearLocalScanStore();
  } catch (error) {
    // A native rejection is a plain text; only the interface's own errors say more.
    failure = error instanceof Error && error.message ? error.message : CLEAR_HISTORY_FAILED_LINE;
  }
  // Also after a failure: part of the history may be gone, and the main window reads it back.
  announceScanHistoryCleared();
  try {
    dispatch({ type: "setSavedScans", savedScans: await listCatalogueScanSessions() });
  } catch {
    // The clear's own outcome is the message; the figures stay as they were.
  }
  if (failure) setMessage(failure, "error");
  else setMessage(HISTORY_CLEARED_LINE);
}
