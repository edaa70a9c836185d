// Records for the interface's unit tests, with every field a saved scan or entry has.
import type { CatalogueEntry, CatalogueScanSession, DriveDetails } from "./records";

export const NO_DRIVE_DETAILS: DriveDetails = {
  nickname: null,
  notes: null,
  tags: [],
  color: null,
  clientName: null,
  workType: null,
};

export function savedSession(
  id: string,
  fields: Partial<CatalogueScanSession> = {},
): CatalogueScanSession {
  return {
    id,
    rootPath: `/media/u/${id}`,
    scannedAt: "2024-05-01T10:00:00+00:00",
    savedAt: "2024-05-01T10:00:00+00:00",
    entries: 0,
    files: 0,
    folders: 0,
    previewEntries: [],
    skippedEntries: 0,
    errors: 0,
    totalBytes: null,
    availableBytes: null,
    syncStatus: "pending",
    cloudDriveId: null,
    cloudScanId: null,
    cloudSyncedAt: null,
    metadataUpdatedAt: null,
    ...NO_DRIVE_DETAILS,
    tags: [],
    ...fields,
  };
}

/** An entry named by its path; a file's extension is taken from its name. */
export function catalogueEntry(
  relativePath: string,
  fields: Partial<CatalogueEntry> = {},
): CatalogueEntry {
  const fileName = relativePath.split("/").pop()!;
  const dot = fileName.lastIndexOf(".");
  const isDirectory = fields.isDirectory ?? false;
  return {
    fileName,
    relativePath,
    extension: isDirectory || dot <= 0 ? null : fileName.slice(dot + 1),
    sizeBytes: 0,
    modifiedAt: null,
    isDirectory,
    photoExif: null,
    thumbnailR2Key: null,
    thumbnailContentType: null,
    thumbnailSize: null,
    childCount: 0,
    ...fields,
  };
}
