// The scan history is cleared from the Settings window, while the main window holds the
// library, the open scan and the caches of it: the clear is announced to the other windows,
// which share the page's origin.
const CHANNEL = "tolvane-scan-history";

export function announceScanHistoryCleared() {
  const channel = new BroadcastChannel(CHANNEL);
  channel.postMessage("cleared");
  channel.close();
}

/** Calls `cleared` whenever another window cleared the scan history; answers the unsubscribe. */
export function onScanHistoryCleared(cleared: () => void): () => void {
  const channel = new BroadcastChannel(CHANNEL);
  channel.onmessage = (event) => {
    if (event.data === "cleared") cleared();
  };
  return () => channel.close();
}
