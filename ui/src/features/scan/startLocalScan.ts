// The plain road of one local scan: walk, save as "pending", reload the saved scans. The
// window keeps the running scan's id so detection and eject can tell a scan is under way.
import { commandErrorText } from "../../native/bridge";
import { importCatalogueScan, startScan } from "../../native/commands";
import type { CatalogueScanSession } from "../../native/records";
import { driveNameFromPath } from "../../state/paths";
import type { WindowStatus } from "../../state/windowState";

export interface LocalScanOptions {
  openResult: boolean;
  preserveCurrentView: boolean;
  scanModeOverride?: "fast" | "metadataOnly";
  waitForMountedContents?: boolean;
}

export interface LocalScanContext {
  setMessage: (text: string, status?: WindowStatus) => void;
  setStatus: (status: WindowStatus) => void;
  setActiveScanId: (scanId: string | null) => void;
  loadLocalScanSessions: () => Promise<CatalogueScanSession[]>;
}

/** Answers whether the scan was saved. */
export async function startLocalScan(
  path: string,
  _options: LocalScanOptions,
  context: LocalScanContext,
): Promise<boolean> {
  const scanId = crypto.randomUUID();
  context.setActiveScanId(scanId);
  context.setStatus("scanning");
  try {
    const result = await startScan({ path, scanId });
    await importCatalogueScan({ result, scanId, syncStatus: "pending" });
    await context.loadLocalScanSessions();
    context.setMessage(
      `${driveNameFromPath(result.rootPath)} scanned and added to the dashboard.`,
      "complete",
    );
    return true;
  } catch (error) {
    context.setMessage(commandErrorText(error, "Scan failed."), "error");
    return false;
  } finally {
    context.setActiveScanId(null);
  }
}
