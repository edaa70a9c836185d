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
