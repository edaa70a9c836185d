// The answer of the workspace's catalogue export as far as a pull reads it. The service is
// outside input: times, counts and payloads are checked where they are used.
import type { PhotoExif } from "../../../native/records";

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

export interface WorkspaceCatalogueExport {
  latestVersion: number;
  exports: WorkspaceExport[];
  events: WorkspaceMetadataEvent[];
  /** Only its length is read. */
  skipped: unknown[];
}

/** The workspace of the signed-in account. */
export interface WorkspaceMembership {
  workspaceId: string;
  workspaceName: string;
}

/** The local scan id of a pulled scan. */
export const WORKSPACE_SCAN_ID_PREFIX = "workspace:";

export const workspaceScanId = (cloudScanId: string) => WORKSPACE_SCAN_ID_PREFIX + cloudScanId;

export const isPulledScanId = (scanId: string) => scanId.startsWith(WORKSPACE_SCAN_ID_PREFIX);
