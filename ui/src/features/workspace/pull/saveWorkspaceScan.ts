// Saving one pulled scan: the catalogue import as "synced", its cloud ids, then its drive
// details, written without localEdit so that the next event does not read them as newer local
// edits. Scans the import replaced leave the store, their "ignored" marks passing on. The result
// goes over as JSON text written by the engine, faster than the bridge's own writer of a value.
import {
  importCatalogueScanText,
  updateCatalogueScanMetadata,
  updateCatalogueScanSyncStatus,
} from "../../../native/commands";
import type { CatalogueScanSession, DriveDetails, ScanResult } from "../../../native/records";
import { retireReplacedScans } from "../../../state/scanStore";
import { announceScansForgotten } from "../../../state/scanHistoryChannel";
import { driveMetadataWrite } from "./driveMetadataEvents";
import { marksAfterReplacement, scansReplacedByImport } from "./localScanRules";
import type { WorkspaceCloudFields } from "./pullRules";

/** Runs one stage of a save; a caller that times the stages passes its own. */
export type SaveStage = <T>(stage: string, work: () => Promise<T>) => Promise<T>;

/**
 * `resultText`: the JSON text of `result`; `savedScans`: the saved scans before the import, for
 * those it replaces.
 */
export async function saveWorkspaceScan(
  scanId: string,
  result: Pick<ScanResult, "rootPath">,
  resultText: string,
  details: DriveDetails,
  cloud: WorkspaceCloudFields,
  savedScans: readonly Pick<CatalogueScanSession, "id" | "rootPath">[],
  stage: SaveStage = (_, work) => work(),
): Promise<CatalogueScanSession> {
  const replaced = scansReplacedByImport(scanId, result.rootPath, savedScans).map((s) => s.id);
  await stage("import", () =>
    importCatalogueScanText({ scanId, resultText, syncStatus: "synced" }),
  );
  await stage("store", async () => {
    await retireReplacedScans(scanId, replaced, marksAfterReplacement);
    announceScansForgotten([scanId, ...replaced]);
  });
  return stage("details", async () => {
    await updateCatalogueScanSyncStatus({ scanId, syncStatus: "synced", ...cloud });
    return updateCatalogueScanMetadata(driveMetadataWrite(scanId, details));
  });
}
