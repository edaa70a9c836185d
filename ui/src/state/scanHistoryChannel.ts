// The scan history changes in the Settings window (a clear, a workspace pull), while the main
// window holds the library, the open scan and the caches of it: the change is announced to the
// other windows, which share the page's origin.
const CHANNEL = "tolvane-scan-history";
const CLEARED = "cleared";
const CHANGED = "changed";

function announce(message: string) {
  const channel = new BroadcastChannel(CHANNEL);
  channel.postMessage(message);
  channel.close();
}

export const announceScanHistoryCleared = () => announce(CLEARED);

/** Scans were saved or replaced: the other windows read the saved scans again. */
export const announceSavedScansChanged = () => announce(CHANGED);

/** Calls `cleared` whenever another window cleared the scan history; answers the unsubscribe. */
export function onScanHistoryCleared(cleared: () => void): () => void {
  return listen(CLEARED, cleared);
}

/** Calls `changed` whenever another window saved or replaced scans; answers the unsubscribe. */
export function onSavedScansChanged(changed: () => void): () => void {
  return listen(CHANGED, changed);
}

function listen(message: string, heard: () => void): () => void {
  const channel = new BroadcastChannel(CHANNEL);
  channel.onmessage = (event) => {
    if (event.data === message) heard();
  };
  return () => channel.close();
}

// Within one window, each feature keeps caches of scans (summaries, full results, duplicate
// groups, pictures) and drops them itself when the window forgets scans: they were deleted,
// saved again under the same id, or the whole history was cleared.
export type ForgottenScans = readonly string[] | "all";
const forgottenListeners = new Set<(scanIds: ForgottenScans) => void>();

/** This window forgot these scans (or all of them): every listener drops what it keeps of them. */
export function announceScansForgotten(scanIds: ForgottenScans) {
  for (const listener of forgottenListeners) listener(scanIds);
}

/** Calls `forgotten` whenever this window forgets scans; answers the unsubscribe. */
export function onScansForgotten(forgotten: (scanIds: ForgottenScans) => void): () => void {
  forgottenListeners.add(forgotten);
  return () => void forgottenListeners.delete(forgotten);
}

// A scan run in this window was saved: what is kept across the set of scans (the cross-drive
// duplicates) is loaded again for the new set.
const savedListeners = new Set<() => void>();

/** This window saved the scan it ran: every listener loads again what spans the saved scans. */
export function announceScanSaved() {
  for (const listener of savedListeners) listener();
}

/** Calls `saved` whenever this window saves a scan it ran; answers the unsubscribe. */
export function onScanSaved(saved: () => void): () => void {
  savedListeners.add(saved);
  return () => void savedListeners.delete(saved);
}
