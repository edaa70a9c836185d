// Saving one pulled scan: the catalogue import as "synced", its cloud ids, then its drive
// details, written without localEdit so that the next event does not read them as newer local
// edits. Scans the import replaced leave the store, their "ignored" marks passing on.
import {
  importCatalogueScan,
  updateCatalogueScanMetadata,
  updateCatalogueScanSyncStatus,
} from "../../../native/commands";
import type { CatalogueScanSession, ScanResult } from "../../../native/records";
import { retireReplacedScans } from "../../../state/scanStore";
import { forgetScans } from "../../browser/forgetScans";
import { driveMetadataWrite, type DriveDetails } from "./driveMetadataEvents";
import { marksAfterReplacement, scansReplacedByImport } from "./localScanRules";
import type { WorkspaceCloudFields } from "./pullRules";

/** `savedScans`: the saved scans before the import, for those it replaces. */
export async function saveWorkspaceScan(
  scanId: string,
  result: ScanResult,
  details: DriveDetails,
  cloud: WorkspaceCloudFields,
  savedScans: readonly Pick<CatalogueScanSession, "id" | "rootPath">[],
): Promise<CatalogueScanSession> {
  const replaced = scansReplacedByImport(scanId, result.rootPath, savedScans).map((s) => s.id);
  await importCatalogueScan({ scanId, result, syncStatus: "synced" });
  await retireReplacedScans(scanId, replaced, marksAfterReplacement);
  forgetScans([scanId, ...replaced]);
  await updateCatalogueScanSyncStatus({ scanId, syncStatus: "synced", ...cloud });
  return updateCatalogueScanMetadata(driveMetadataWrite(scanId, details));
}
