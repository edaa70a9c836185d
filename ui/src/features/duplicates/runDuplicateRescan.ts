// The rescan buttons of an open drive: a metadata-only scan of the root, under a dialog, whose
// flow opens the new scan on its duplicates tab once it is saved; a failed or stopped one keeps
// its own line and status.
import type { MountedDrive } from "../../native/records";
import { isScanPathConnected } from "../../state/paths";
import type { OpenSavedScan } from "../scan/useScanFlow";
import { DUPLICATE_RESCAN_OPTIONS, type LocalScanOptions } from "../scan/scanRules";

export const NO_SCAN_TO_RESCAN_TEXT = "Open a saved scan before rescanning for duplicates.";
export const RECONNECT_TO_RESCAN_TEXT = "Reconnect this drive before running a metadata rescan.";

export interface DuplicateRescanSteps {
  mountedDrives: readonly MountedDrive[];
  startLocalScan(
    path: string,
    options: LocalScanOptions,
    openSavedScan: OpenSavedScan,
  ): Promise<void>;
  openSavedScan: OpenSavedScan;
  setRescanning(on: boolean): void;
  setMessage(text: string): void;
}

export async function runDuplicateRescan(rootPath: string | null, steps: DuplicateRescanSteps) {
  if (!rootPath) {
    steps.setMessage(NO_SCAN_TO_RESCAN_TEXT);
    return;
  }
  if (!isScanPathConnected(rootPath, steps.mountedDrives)) {
    steps.setMessage(RECONNECT_TO_RESCAN_TEXT);
    return;
  }
  steps.setRescanning(true);
  try {
    await steps.startLocalScan(rootPath, DUPLICATE_RESCAN_OPTIONS, steps.openSavedScan);
  } finally {
    steps.setRescanning(false);
  }
}
