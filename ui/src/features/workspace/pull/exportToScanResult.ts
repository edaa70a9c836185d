// Turns one export of the workspace's catalogue into the ScanResult that the catalogue imports.
// The upload carries the root "." as a folder record and the catalogue refuses a repeated path,
// so both are dropped here; skippedEntries still counts the records as the export listed them.
import { isWorkspaceScanSession } from "../../../state/paths";
import type { PhotoExif, ScanEntry, ScanResult } from "../../../native/records";
import type { WorkspaceExport, WorkspaceExportScan } from "./exportRecords";
import { isPulledScanId } from "./exportRecords";
import { holdsLoneSurrogate } from "./loneSurrogates";
import { isoFromMs, usableMs } from "./pullTimes";

const WORKSPACE_ROOT_PREFIX = "workspace://";
// A drive without recorded totals is shown as at least this large.
const MIN_FALLBACK_TOTAL_BYTES = 500_000_000_000;

/** A saved scan as the root rule reads it. */
export interface SavedScanRoot {
  id: string;
  rootPath: string;
  cloudDriveId: string | null;
}

/**
 * Why an export is not saved: no usable scan time, a name that cannot be URI-encoded, or a text
 * the catalogue cannot read.
 */
export type ExportRefusal = "noScanTime" | "unencodableName" | "unreadableText";

export type ExportConversion =
  | { result: ScanResult; scanTimeMs: number; refusal: null }
  | { result: null; scanTimeMs: null; refusal: ExportRefusal };

/** completedAt, else startedAt, in milliseconds; null when neither is usable. */
function exportScanTimeMs(scan: WorkspaceExportScan): number | null {
  return usableMs(scan.completedAt) ?? usableMs(scan.startedAt);
}

const count = (value: unknown) =>
  typeof value === "number" && Number.isFinite(value) ? Math.max(0, Math.floor(value)) : 0;

// encodeURIComponent throws URIError on a lone surrogate, which JSON can carry.
function encodedOrNull(text: string): string | null {
  try {
    return encodeURIComponent(text);
  } catch (error) {
    if (error instanceof URIError) return null;
    throw error;
  }
}

const bytesOrNull = (value: unknown) =>
  typeof value === "number" && Number.isFinite(value) && value >= 0 ? value : null;

/**
 * The root a pulled scan is saved under. An owned drive keeps its location (else the scan's
 * root); another member's drive gets "workspace://<workspace>/<drive>", unless a saved copy of
 * that drive already has a root, or another drive of the same name holds the plain one, when
 * "/" and the encoded drive id follow. Drive names are read from the second segment alone.
 * Null when the workspace name, the drive name or the drive id cannot be encoded.
 */
export function workspaceExportRootPath(
  entry: WorkspaceExport,
  workspaceName: string,
  savedScans: readonly SavedScanRoot[] = [],
): string | null {
  const { drive, scan } = entry;
  if (entry.ownedByCurrentUser === true) {
    return typeof drive.location === "string" && drive.location !== ""
      ? drive.location
      : scan.rootPath;
  }
  const pulledCopies = savedScans.filter(
    (saved) => isPulledScanId(saved.id) && isWorkspaceScanSession(saved),
  );
  const ownCopy = pulledCopies.find((saved) => saved.cloudDriveId === drive._id);
  if (ownCopy) return ownCopy.rootPath;
  const workspace = encodedOrNull(workspaceName);
  const name = encodedOrNull(drive.name);
  if (workspace === null || name === null) return null;
  const plain = `${WORKSPACE_ROOT_PREFIX}${workspace}/${name}`;
  const taken = savedScans.some(
    (saved) => saved.rootPath === plain && saved.cloudDriveId !== drive._id,
  );
  if (!taken) return plain;
  const id = encodedOrNull(drive._id);
  return id === null ? null : `${plain}/${id}`;
}

/** The scan result of an export, or why it is not saved. */
export function workspaceExportToScanResult(
  entry: WorkspaceExport,
  workspaceName: string,
  savedScans: readonly SavedScanRoot[] = [],
): ExportConversion {
  const timeMs = exportScanTimeMs(entry.scan);
  if (timeMs === null) return { result: null, scanTimeMs: null, refusal: "noScanTime" };
  const rootPath = workspaceExportRootPath(entry, workspaceName, savedScans);
  if (rootPath === null) return { result: null, scanTimeMs: null, refusal: "unencodableName" };
  const scannedAt = new Date(timeMs).toISOString();
  const entries: ScanEntry[] = [
    {
      fileName: entry.drive.name,
      relativePath: ".",
      extension: null,
      sizeBytes: 0,
      modifiedAt: scannedAt,
      isDirectory: true,
      photoExif: null,
      thumbnailR2Key: null,
      thumbnailContentType: null,
      thumbnailSize: null,
    },
  ];
  const seen = new Set<string>(["."]);
  let indexedBytes = 0;
  for (const file of entry.files) {
    if (seen.has(file.path)) continue;
    seen.add(file.path);
    const isDirectory = file.kind === "folder";
    // Folder records carry the totals of what lies below them.
    if (!isDirectory) indexedBytes += file.size;
    entries.push({
      fileName: file.name,
      relativePath: file.path,
      extension: file.extension ?? null,
      sizeBytes: file.size,
      modifiedAt: isoFromMs(file.modifiedAt),
      isDirectory,
      // The native side reads every key of it as optional.
      photoExif: (file.photoExif ?? null) as PhotoExif | null,
      thumbnailR2Key: file.thumbnailR2Key ?? null,
      thumbnailContentType: file.thumbnailContentType ?? null,
      thumbnailSize: file.thumbnailSize ?? null,
    });
  }
  const rootTotalBytes =
    bytesOrNull(entry.drive.totalBytes) ?? Math.max(4 * indexedBytes, MIN_FALLBACK_TOTAL_BYTES);
  const rootAvailableBytes =
    bytesOrNull(entry.drive.availableBytes) ?? Math.max(0, rootTotalBytes - indexedBytes);
  const listed = count(entry.scan.fileCount) + count(entry.scan.folderCount);
  // The drive's details are written after the scan, through the same transport.
  if (
    holdsLoneSurrogate(rootPath) ||
    holdsLoneSurrogate(entries) ||
    holdsLoneSurrogate(entry.drive)
  ) {
    return { result: null, scanTimeMs: null, refusal: "unreadableText" };
  }
  return {
    result: {
      entries,
      errors: [],
      rootPath,
      rootTotalBytes,
      rootAvailableBytes,
      scannedAt,
      skippedEntries: Math.max(0, listed - entry.files.length),
    },
    scanTimeMs: timeMs,
    refusal: null,
  };
}

/** The entries whose thumbnails the workspace holds, fetched on demand. */
export function cloudThumbnailCount(result: ScanResult): number {
  return result.entries.filter((entry) => entry.thumbnailR2Key).length;
}
