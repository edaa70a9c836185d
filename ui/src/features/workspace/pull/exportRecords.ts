// The items of the workspace's catalogue export as far as a pull reads them, and their one
// reader. The service is outside input: an export whose records do not have the types the
// catalogue stores is refused whole here, before any conversion reads it; times, counts and the
// drive's optional details stay loose and are read where they are used.
import type { PhotoExif } from "../../../native/records";
import { isRecord } from "../cloudErrors";

export interface WorkspaceExportScan {
  _id: string;
  /** Milliseconds. */
  completedAt?: unknown;
  /** Milliseconds. */
  startedAt?: unknown;
  rootPath: string;
  fileCount?: unknown;
  folderCount?: unknown;
}

export interface WorkspaceExportDrive {
  _id: string;
  name: string;
  nickname?: unknown;
  notes?: unknown;
  tags?: unknown;
  color?: unknown;
  clientName?: unknown;
  workType?: unknown;
  location?: unknown;
  totalBytes?: unknown;
  availableBytes?: unknown;
}

export interface WorkspaceExportFile {
  path: string;
  name: string;
  /** "folder" for folders. */
  kind: string;
  size: number;
  extension?: string | null;
  /** Milliseconds. */
  modifiedAt?: unknown;
  photoExif?: Partial<PhotoExif> | null;
  thumbnailR2Key?: string | null;
  thumbnailContentType?: string | null;
  thumbnailSize?: number | null;
}

export interface WorkspaceExport {
  scan: WorkspaceExportScan;
  drive: WorkspaceExportDrive;
  files: WorkspaceExportFile[];
  ownedByCurrentUser?: unknown;
}

export interface WorkspaceMetadataEvent {
  entityType?: unknown;
  operation?: unknown;
  latestCompletedScanId?: unknown;
  createdByDeviceId?: unknown;
  /** Milliseconds. */
  createdAt?: unknown;
  payload?: unknown;
}

const isText = (value: unknown): value is string => typeof value === "string";

// The widths of the catalogue's unsigned columns.
const fitsUnsigned =
  (bits: number) =>
  (value: unknown): value is number =>
    typeof value === "number" && Number.isSafeInteger(value) && value >= 0 && value < 2 ** bits;
const isSize = fitsUnsigned(64);

const EXIF_TEXTS = [
  "capturedAt",
  "cameraMake",
  "cameraModel",
  "lensModel",
  "aperture",
  "exposureTime",
  "exposureBias",
  "focalLength",
  "iso",
  "colorSpace",
] as const;
const EXIF_NUMBERS = [
  ["width", fitsUnsigned(32)],
  ["height", fitsUnsigned(32)],
  ["orientation", fitsUnsigned(16)],
] as const;

/** Absent and null are none; anything else must pass `check`. */
function optional<T>(value: unknown, check: (value: unknown) => boolean): T | null | undefined {
  if (value === undefined || value === null) return null;
  return check(value) ? (value as T) : undefined;
}

function readPhotoExif(value: unknown): PhotoExif | null | undefined {
  if (value === undefined || value === null) return null;
  if (!isRecord(value)) return undefined;
  const exif: Record<string, string | number | null> = {};
  for (const key of EXIF_TEXTS) {
    const read = optional<string>(value[key], isText);
    if (read === undefined) return undefined;
    exif[key] = read;
  }
  for (const [key, fits] of EXIF_NUMBERS) {
    const read = optional<number>(value[key], fits);
    if (read === undefined) return undefined;
    exif[key] = read;
  }
  return exif as unknown as PhotoExif;
}

function readFile(value: unknown): WorkspaceExportFile | null {
  if (!isRecord(value)) return null;
  const { path, name, kind, size, modifiedAt } = value;
  if (!isText(path) || !isText(name) || !isText(kind) || !isSize(size)) return null;
  const extension = optional<string>(value.extension, isText);
  const photoExif = readPhotoExif(value.photoExif);
  const thumbnailR2Key = optional<string>(value.thumbnailR2Key, isText);
  const thumbnailContentType = optional<string>(value.thumbnailContentType, isText);
  const thumbnailSize = optional<number>(value.thumbnailSize, isSize);
  const read = { extension, photoExif, thumbnailR2Key, thumbnailContentType, thumbnailSize };
  if (Object.values(read).includes(undefined)) return null;
  return { path, name, kind, size, modifiedAt, ...read };
}

/** An export as the pull reads it, or the part of it that cannot be read. */
export type ExportReading =
  | { entry: WorkspaceExport; unreadable: null }
  | {
      entry: null;
      unreadable: "export" | "scan" | "drive" | "files";
      /** For the console line, when the export names them. */
      cloudScanId: string | null;
      rootPath: string | null;
    };

export function readWorkspaceExport(value: unknown): ExportReading {
  const scan = isRecord(value) && isRecord(value.scan) ? value.scan : null;
  const refuse = (unreadable: "export" | "scan" | "drive" | "files"): ExportReading => ({
    entry: null,
    unreadable,
    cloudScanId: isText(scan?._id) ? scan._id : null,
    rootPath: isText(scan?.rootPath) ? scan.rootPath : null,
  });
  if (!isRecord(value)) return refuse("export");
  if (!scan || !isText(scan._id) || !isText(scan.rootPath)) return refuse("scan");
  const { drive } = value;
  if (!isRecord(drive) || !isText(drive._id) || !isText(drive.name)) return refuse("drive");
  if (!Array.isArray(value.files)) return refuse("files");
  const files: WorkspaceExportFile[] = [];
  for (const item of value.files) {
    const file = readFile(item);
    if (!file) return refuse("files");
    files.push(file);
  }
  return {
    entry: {
      scan: scan as unknown as WorkspaceExportScan,
      drive: drive as unknown as WorkspaceExportDrive,
      files,
      ownedByCurrentUser: value.ownedByCurrentUser,
    },
    unreadable: null,
  };
}

/** An event that is no record carries nothing to apply: it reads as an empty one. */
export const readMetadataEvent = (value: unknown): WorkspaceMetadataEvent =>
  isRecord(value) ? value : {};

/** The workspace of the signed-in account. */
export interface WorkspaceMembership {
  workspaceId: string;
  workspaceName: string;
}

/** The local scan id of a pulled scan. */
export const WORKSPACE_SCAN_ID_PREFIX = "workspace:";

export const workspaceScanId = (cloudScanId: string) => WORKSPACE_SCAN_ID_PREFIX + cloudScanId;

export const isPulledScanId = (scanId: string) => scanId.startsWith(WORKSPACE_SCAN_ID_PREFIX);
