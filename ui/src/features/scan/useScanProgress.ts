// The running scan's progress from its events and a 250 ms poll. Both may deliver the same
// report twice or out of order; each only replaces the shown record, and only for the active scan.
import { useCallback, type MutableRefObject } from "react";
import { getScanProgress } from "../../native/commands";
import { useNativeEvent } from "../../native/events";
import { usePolling } from "../../native/polling";
import type { ScanProgress } from "../../native/records";
import { useWindowState } from "../../state/windowState";

export const SCAN_PROGRESS_POLL_MS = 250;

export function useScanProgress(activeScanId: MutableRefObject<string | null>, polls: boolean) {
  const { dispatch } = useWindowState();
  const store = useCallback(
    (progress: ScanProgress | null) => {
      // The poll answers null before the walk's first report.
      if (progress && progress.scanId === activeScanId.current) {
        dispatch({ type: "setScanProgress", progress });
      }
    },
    [activeScanId, dispatch],
  );
  useNativeEvent<ScanProgress>("scan-progress", store);
  usePolling(
    async () => {
      const scanId = activeScanId.current;
      if (scanId !== null) store(await getScanProgress({ scanId }));
    },
    SCAN_PROGRESS_POLL_MS,
    polls,
    "Could not poll scan progress",
  );
}
