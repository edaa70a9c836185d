// Saving one walk: the catalogue import first, and only once it has succeeded the store's
// summary and the retirement of earlier scans of the same root, so a failed import leaves both
// the catalogue and the store as they were. The earlier scans hand their still-valid thumbnail
// rows to the new scan before they are deleted. The summary's counts are the catalogue's.
import {
  copyReusableThumbnailRecords,
  deleteCatalogueScan,
  importCatalogueScanText,
  listCatalogueFolderChildren,
  listCatalogueScanSessions,
} from "../../native/commands";
import type { CatalogueEntry, CatalogueScanSession } from "../../native/records";
import { saveScanSummary, type StoredScanSession } from "../../state/scanStore";
import { announceScansForgotten } from "../../state/scanHistoryChannel";
import { isSystemClutterEntry } from "../catalogue/clutter";

export const PREVIEW_ENTRY_LIMIT = 24;

/** The top-level folder names a card shows, clutter left out, in the locale's order. */
export function previewEntryNames(children: readonly CatalogueEntry[]): string[] {
  return children
    .filter((entry) => entry.isDirectory && !isSystemClutterEntry(entry))
    .map((entry) => entry.fileName)
    .sort((a, b) => a.localeCompare(b))
    .slice(0, PREVIEW_ENTRY_LIMIT);
}

export function storedSummary(
  session: CatalogueScanSession,
  previewEntries: string[],
  savedAt: string,
): StoredScanSession {
  return {
    id: session.id,
    rootPath: session.rootPath,
    scannedAt: session.scannedAt,
    savedAt,
    entries: session.entries,
    files: session.entries - session.folders,
    folders: session.folders,
    previewEntries,
    skippedEntries: session.skippedEntries,
    errors: session.errors,
    totalBytes: session.totalBytes,
    availableBytes: session.availableBytes,
    syncStatus: session.syncStatus,
  };
}

/** `resultText`: the ScanResult's JSON text, passed to the catalogue as it is. */
export async function saveLocalScanResult(
  scanId: string,
  resultText: string,
  syncStatus: string,
): Promise<CatalogueScanSession> {
  const earlier = await listCatalogueScanSessions();
  const session = await importCatalogueScanText({ scanId, resultText, syncStatus });
  const children = await listCatalogueFolderChildren({ scanId, folderPath: "." });
  const summary = storedSummary(session, previewEntryNames(children), new Date().toISOString());
  const superseded = await saveScanSummary(summary, earlier);
  announceScansForgotten(superseded);
  if (superseded.length > 0) {
    await copyReusableThumbnailRecords({ sourceScanIds: superseded, targetScanId: scanId });
    for (const id of superseded) await deleteCatalogueScan({ scanId: id });
  }
  return session;
}
