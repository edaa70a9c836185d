// One typed wrapper per workspace service function. Each sends exactly its own arguments: the
// fields marked optional go out only with a value (null and undefined are left out), and the
// drive details that the service stores as text go out as "" when they have none.
import type { CatalogueDuplicateSummary, DriveDetails } from "../../native/records";
import type { CloudClient } from "./cloudClient";
import { isRecord, unreadableAnswer } from "./cloudErrors";

/** A drive detail without a value goes out as the empty text. */
const detail = (value: string | null | undefined) => value ?? "";
/** A field sent only when it has a value. */
const given = <T>(value: T | null | undefined): T | undefined => value ?? undefined;

export type CloudRecord = Readonly<Record<string, unknown>>;

/** The answer when each of `keys` is a text, else the unreadable-answer failure. */
function withTexts<K extends string>(keys: readonly K[]): (answer: unknown) => Record<K, string> {
  return (answer) => {
    if (!isRecord(answer) || !keys.every((key) => typeof answer[key] === "string")) {
      throw unreadableAnswer(JSON.stringify(answer) ?? String(answer));
    }
    return answer as Record<K, string>;
  };
}

export type HasMore = { hasMore: boolean };
export type DriveStatus = { status: string };
export interface SignedUpload {
  uploadUrl: string;
  method: string;
  r2Key: string;
}

export interface BeginScanArgs extends Partial<DriveDetails> {
  availableBytes?: number | null;
  deviceId: string;
  driveIdentifier: string;
  driveName: string;
  localScanId: string;
  rootPath: string;
  totalBytes?: number | null;
  workspaceId?: string | null;
  workspaceShareSource?: string | null;
  workspaceSharedAt?: number | null;
}

const readBeginScan = withTexts(["driveId", "scanId"]);
const readSignedUpload = withTexts(["uploadUrl", "method", "r2Key"]);

export const beginScan = (client: CloudClient, a: BeginScanArgs) =>
  client
    .mutation("scanner:beginScan", {
      availableBytes: given(a.availableBytes),
      clientName: detail(a.clientName),
      color: detail(a.color),
      deviceId: a.deviceId,
      driveIdentifier: a.driveIdentifier,
      driveName: a.driveName,
      localScanId: a.localScanId,
      nickname: detail(a.nickname),
      notes: detail(a.notes),
      rootPath: a.rootPath,
      tags: given(a.tags),
      totalBytes: given(a.totalBytes),
      workType: detail(a.workType),
      workspaceId: given(a.workspaceId),
      workspaceShareSource: given(a.workspaceShareSource),
      workspaceSharedAt: given(a.workspaceSharedAt),
    })
    .then(readBeginScan);

export const addFileBatch = (client: CloudClient, a: { entries: readonly CloudRecord[] }) =>
  client.mutation<null>("files:addBatch", { entries: a.entries });

export interface DuplicateGroupRecord {
  count: number;
  groupKey: string;
  name: string;
  paths: readonly string[];
  sizeBytes: number;
  wastedBytes: number;
}

export const importDuplicateGroupBatch = (
  client: CloudClient,
  a: { groups: readonly DuplicateGroupRecord[]; scanId: string },
) =>
  client.mutation<null>("scanner:importDuplicateGroupBatch", {
    groups: a.groups,
    scanId: a.scanId,
  });

export interface DuplicateFolderGroupRecord extends DuplicateGroupRecord {
  fileCount: number;
}

export const importDuplicateFolderGroupBatch = (
  client: CloudClient,
  a: { groups: readonly DuplicateFolderGroupRecord[]; scanId: string },
) =>
  client.mutation<null>("scanner:importDuplicateFolderGroupBatch", {
    groups: a.groups,
    scanId: a.scanId,
  });

/** The six duplicate totals of the scan's summary, and its counts and storage breakdown. */
export interface CompleteScanArgs extends Omit<CatalogueDuplicateSummary, "duplicateBytes"> {
  deviceId: string;
  fileCount: number;
  folderCount: number;
  scanId: string;
  storageBreakdown: readonly CloudRecord[];
}

export const completeScan = (client: CloudClient, a: CompleteScanArgs) =>
  client.mutation<null>("scans:complete", {
    deviceId: a.deviceId,
    duplicateFileCount: a.duplicateFileCount,
    duplicateFolderCount: a.duplicateFolderCount,
    duplicateFolderGroupCount: a.duplicateFolderGroupCount,
    duplicateFolderWastedBytes: a.duplicateFolderWastedBytes,
    duplicateGroupCount: a.duplicateGroupCount,
    duplicateWastedBytes: a.duplicateWastedBytes,
    fileCount: a.fileCount,
    folderCount: a.folderCount,
    scanId: a.scanId,
    storageBreakdown: a.storageBreakdown,
  });

export const markScanFailed = (client: CloudClient, a: { scanId: string }) =>
  client.mutation<null>("scanner:markScanFailed", { scanId: a.scanId });

export const cleanupCancelledScanBatch = (client: CloudClient, a: { scanId: string }) =>
  client.mutation<HasMore>("scanner:cleanupCancelledScanBatch", { scanId: a.scanId });

export const cleanupReplacedScanFilesBatch = (client: CloudClient, a: { currentScanId: string }) =>
  client.mutation<HasMore>("scanner:cleanupReplacedScanFilesBatch", {
    currentScanId: a.currentScanId,
  });

export interface ThumbnailManifestItem extends CloudRecord {
  path: string;
  size: number;
}

export const reusableR2ThumbnailsForPaths = (
  client: CloudClient,
  a: { paths: readonly string[]; scanId: string },
) =>
  client.query<ThumbnailManifestItem[]>("files:reusableR2ThumbnailsForPaths", {
    paths: a.paths,
    scanId: a.scanId,
  });

export const createThumbnailPackUploadUrl = (
  client: CloudClient,
  a: { contentType: string; packId: string; scanId: string },
) =>
  client
    .action("r2:createThumbnailPackUploadUrl", {
      contentType: a.contentType,
      packId: a.packId,
      scanId: a.scanId,
    })
    .then(readSignedUpload);

export const attachR2ThumbnailBatch = (
  client: CloudClient,
  a: { items: readonly ThumbnailManifestItem[]; scanId: string },
) => client.mutation<null>("files:attachR2ThumbnailBatch", { items: a.items, scanId: a.scanId });

export const createThumbnailManifestUploadUrl = (
  client: CloudClient,
  a: { contentType: string; scanId: string },
) =>
  client
    .action("r2:createThumbnailManifestUploadUrl", {
      contentType: a.contentType,
      scanId: a.scanId,
    })
    .then(readSignedUpload);

export interface CompleteThumbnailSyncArgs {
  count: number;
  format: string;
  manifestR2Key: string;
  scanId: string;
  sizeBytes: number;
  status: string;
}

export const completeThumbnailSync = (client: CloudClient, a: CompleteThumbnailSyncArgs) =>
  client.mutation<null>("scans:completeThumbnailSync", {
    count: a.count,
    format: a.format,
    manifestR2Key: a.manifestR2Key,
    scanId: a.scanId,
    sizeBytes: a.sizeBytes,
    status: a.status,
  });

/** The export's answer as the protocol shapes it; its items are read by the pull. */
export interface WorkspaceCatalogueExport {
  events: unknown[];
  exports: unknown[];
  skipped: unknown[];
  latestVersion: number;
}

function readCatalogueExport(answer: unknown): WorkspaceCatalogueExport {
  if (
    isRecord(answer) &&
    Array.isArray(answer.events) &&
    Array.isArray(answer.exports) &&
    Array.isArray(answer.skipped) &&
    typeof answer.latestVersion === "number" &&
    Number.isFinite(answer.latestVersion)
  ) {
    const { events, exports, skipped, latestVersion } = answer;
    return { events, exports, skipped, latestVersion };
  }
  // Only the outline: an answer of thousands of files is no console line.
  const outline = isRecord(answer)
    ? `an object with keys ${Object.keys(answer).join(", ")}`
    : JSON.stringify(answer);
  throw unreadableAnswer(`scanner:workspaceCatalogueExport answered ${outline}`);
}

export const workspaceCatalogueExport = (
  client: CloudClient,
  a: { deviceId: string; maxEntries: number; sinceVersion: number },
) =>
  client
    .query("scanner:workspaceCatalogueExport", {
      deviceId: a.deviceId,
      maxEntries: a.maxEntries,
      sinceVersion: a.sinceVersion,
    })
    .then(readCatalogueExport);

export const acknowledgeWorkspaceCataloguePull = (
  client: CloudClient,
  a: { deviceId: string; lastPulledVersion: number },
) =>
  client.mutation<null>("scanner:acknowledgeWorkspaceCataloguePull", {
    deviceId: a.deviceId,
    lastPulledVersion: a.lastPulledVersion,
  });

export const markWorkspaceDriveSharedByIdentifier = (
  client: CloudClient,
  a: { deviceId: string; driveIdentifier: string; workspaceId: string },
) =>
  client.mutation<DriveStatus>("scanner:markWorkspaceDriveSharedByIdentifier", {
    deviceId: a.deviceId,
    driveIdentifier: a.driveIdentifier,
    workspaceId: a.workspaceId,
  });

export interface UpdateDriveMetadataArgs extends Partial<DriveDetails> {
  deviceId: string;
  driveIdentifier: string;
}

export const updateDriveMetadataByIdentifier = (client: CloudClient, a: UpdateDriveMetadataArgs) =>
  client.mutation<DriveStatus>("scanner:updateDriveMetadataByIdentifier", {
    clientName: detail(a.clientName),
    color: detail(a.color),
    deviceId: a.deviceId,
    driveIdentifier: a.driveIdentifier,
    nickname: detail(a.nickname),
    notes: detail(a.notes),
    tags: a.tags ?? [],
    workType: detail(a.workType),
  });

export const deleteDriveByIdentifier = (client: CloudClient, a: { driveIdentifier: string }) =>
  client.mutation<null>("scanner:deleteDriveByIdentifier", {
    driveIdentifier: a.driveIdentifier,
  });

export interface WorkspaceMembership {
  workspaceId: string;
  workspaceName: string;
}

/** Our own query: the workspace the signed-in account belongs to, if any. */
export const workspaceMembership = (client: CloudClient, a: { deviceId: string }) =>
  client.query<WorkspaceMembership | null>("scanner:workspaceMembership", {
    deviceId: a.deviceId,
  });
