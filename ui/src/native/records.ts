// The records the native side sends and takes, with the keys its JSON writers use. Every key
// is always written; an absent optional value arrives as null. Numbers are unsigned 64-bit on
// the native side and exact here below 2^53.

export type ThumbnailResourceMode = "background" | "complete";

export interface AppMenuState {
  isSignedIn: boolean;
  /** Absent: true. False in a build that names no workspace service. */
  hasWorkspaceService?: boolean;
}

export interface MountedDrive {
  name: string;
  mountPath: string;
  fingerprint: string;
  isRemovable: boolean | null;
  totalBytes: number | null;
  availableBytes: number | null;
  detectionNotes: string[];
}

export interface PhotoExif {
  capturedAt: string | null;
  width: number | null;
  height: number | null;
  cameraMake: string | null;
  cameraModel: string | null;
  lensModel: string | null;
  aperture: string | null;
  exposureTime: string | null;
  exposureBias: string | null;
  focalLength: string | null;
  iso: string | null;
  orientation: number | null;
  colorSpace: string | null;
}

export interface ScanEntry {
  fileName: string;
  /** "." for the scanned root, else a "/"-separated path below it. */
  relativePath: string;
  extension: string | null;
  sizeBytes: number;
  modifiedAt: string | null;
  isDirectory: boolean;
  photoExif: PhotoExif | null;
  thumbnailR2Key: string | null;
  thumbnailContentType: string | null;
  thumbnailSize: number | null;
}

/** A `ScanEntry` as the native side reads one: only these four fields are required. */
export type ScanEntryInput = Pick<
  ScanEntry,
  "fileName" | "relativePath" | "sizeBytes" | "isDirectory"
> &
  Partial<ScanEntry>;

export interface ScanError {
  path: string | null;
  message: string;
}

export interface ScanResult {
  entries: ScanEntry[];
  errors: ScanError[];
  rootPath: string;
  rootTotalBytes: number | null;
  rootAvailableBytes: number | null;
  scannedAt: string;
  skippedEntries: number;
}

export interface ScanProgress {
  scanId: string;
  entriesScanned: number;
  bytesScanned: number;
  files: number;
  folders: number;
  skippedEntries: number;
  /** null in the last report. */
  currentPath: string | null;
}

export interface TrashMoveItemResult {
  relativePath: string;
  status: "moved" | "failed";
  error: string | null;
}

export interface TrashMoveResult {
  moved: number;
  failed: number;
  items: TrashMoveItemResult[];
}

/** What a person says about a drive. The catalogue stores it with the drive's saved scan. */
export interface DriveDetails {
  nickname: string | null;
  notes: string | null;
  tags: string[];
  color: string | null;
  clientName: string | null;
  workType: string | null;
}

const texts = (list: readonly unknown[]) =>
  list.filter((item): item is string => typeof item === "string");

/** The drive details of a larger record; a text it lacks is null, tags that are no list none. */
export function driveDetailsOf(record: Partial<DriveDetails>): DriveDetails {
  return {
    nickname: record.nickname ?? null,
    notes: record.notes ?? null,
    tags: Array.isArray(record.tags) ? texts(record.tags) : [],
    color: record.color ?? null,
    clientName: record.clientName ?? null,
    workType: record.workType ?? null,
  };
}

export interface CatalogueScanSession extends DriveDetails {
  id: string;
  rootPath: string;
  scannedAt: string;
  savedAt: string;
  entries: number;
  files: number;
  folders: number;
  previewEntries: string[];
  skippedEntries: number;
  /** The number of scan errors. */
  errors: number;
  totalBytes: number | null;
  availableBytes: number | null;
  syncStatus: string;
  cloudDriveId: string | null;
  cloudScanId: string | null;
  cloudSyncedAt: string | null;
  metadataUpdatedAt: string | null;
}

/** A ScanEntry with the number of its direct children (0 for files and when unknown). */
export interface CatalogueEntry extends ScanEntry {
  childCount: number;
}

export interface CatalogueSearchMatch {
  entry: CatalogueEntry;
  session: CatalogueScanSession;
}

export interface CatalogueDuplicateSummary {
  duplicateBytes: number;
  duplicateFileCount: number;
  /** The three folder totals are always 0. */
  duplicateFolderCount: number;
  duplicateFolderGroupCount: number;
  duplicateFolderWastedBytes: number;
  duplicateGroupCount: number;
  duplicateWastedBytes: number;
}

export type StorageCategoryKey =
  "images" | "video" | "audio" | "documents" | "archives" | "projects" | "other";

export interface CatalogueStorageCategory {
  bytes: number;
  colorKey: StorageCategoryKey;
  fileCount: number;
  key: StorageCategoryKey;
  label: string;
  percent: number;
}

export interface CatalogueScanSummary {
  session: CatalogueScanSession;
  duplicateSummary: CatalogueDuplicateSummary;
  indexedBytes: number;
  storageBreakdown: CatalogueStorageCategory[];
}

export interface CatalogueDuplicateGroup {
  count: number;
  name: string;
  paths: string[];
  sizeBytes: number;
  wastedBytes: number;
}

export interface CatalogueCrossDriveDuplicateMember {
  scanId: string;
  driveName: string;
  rootPath: string;
  relativePath: string;
  isDriveConnected: boolean;
}

export interface CatalogueCrossDriveDuplicateGroup {
  count: number;
  driveCount: number;
  key: string;
  members: CatalogueCrossDriveDuplicateMember[];
  name: string;
  sizeBytes: number;
  wastedBytes: number;
}

/** The stored progress row of a scan's thumbnail batch. */
export interface LocalThumbnailProgressRecord {
  scanId: string;
  phase: string;
  totalCandidates: number;
  processed: number;
  generated: number;
  skipped: number;
  failed: number;
  currentPath: string | null;
  updatedAt: string;
}

export interface LocalThumbnailFailureRecord {
  scanId: string;
  relativePath: string;
  extension: string | null;
  status: string;
  errorMessage: string | null;
  generatedAt: string;
}

export interface ScanThumbnail {
  contentType: string;
  dataBase64: string;
  /** Of the image bytes, not of the source file. */
  sizeBytes: number;
  orientation: number | null;
}

export interface ScanThumbnailBatchItem {
  relativePath: string;
  thumbnail: ScanThumbnail;
}

/** The payload of "local-thumbnail-failure". */
export interface LocalThumbnailFailure {
  scanId: string;
  relativePath: string;
  extension: string | null;
  error: string;
  elapsedMs: number;
}

/** The payload of "local-thumbnail-progress". */
export interface LocalThumbnailProgress {
  scanId: string;
  phase: string;
  totalCandidates: number;
  processed: number;
  cached: number;
  generated: number;
  skipped: number;
  failed: number;
  currentPath: string | null;
  lastFailure: LocalThumbnailFailure | null;
}

export interface LocalThumbnailBatchSummary {
  totalCandidates: number;
  cached: number;
  generated: number;
  skipped: number;
  failed: number;
}
