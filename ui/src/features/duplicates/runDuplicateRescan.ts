// The rescan buttons of an open drive: a metadata-only scan of the root, under a dialog, that
// opens the new scan on its duplicates tab again.
import type { CatalogueScanSession, MountedDrive } from "../../native/records";
import { compareRoot } from "../../state/scanStore";
import { isScanPathConnected } from "../../state/paths";
import { DUPLICATE_RESCAN_OPTIONS, type LocalScanOptions } from "../scan/scanRules";

export const NO_SCAN_TO_RESCAN_TEXT = "Open a saved scan before rescanning for duplicates.";
export const RECONNECT_TO_RESCAN_TEXT = "Reconnect this drive before running a metadata rescan.";

export interface DuplicateRescanSteps {
  mountedDrives: readonly MountedDrive[];
  startLocalScan(path: string, options: LocalScanOptions): Promise<void>;
  loadLocalScanSessions(): Promise<CatalogueScanSession[]>;
  openOnDuplicates(session: CatalogueScanSession): Promise<void>;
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
    await steps.startLocalScan(rootPath, DUPLICATE_RESCAN_OPTIONS);
    const root = compareRoot(rootPath);
    const sessions = await steps.loadLocalScanSessions();
    const rescanned = sessions.find((session) => compareRoot(session.rootPath) === root);
    if (rescanned) await steps.openOnDuplicates(rescanned);
  } finally {
    steps.setRescanning(false);
  }
}
