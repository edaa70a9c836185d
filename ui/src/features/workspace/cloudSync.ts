// The upload of one saved scan to the workspace: the scan's records in batches of 500, its file
// and folder duplicate groups in batches of 100, its totals, then the clean-up of the records it
// replaces. The entries are read a run at a time, twice (totals first, then the records), so a
// drive-sized scan never stands whole in memory.
import type { DriveDetails } from "../../native/records";
import type { FolderDuplicateGroup } from "../catalogue/folderGroups";
import { perfLine } from "../../ui/perf";
import { createCloudClient, type CloudArgs, type CloudClient } from "./cloudClient";
import { logCloudSync, throwIfUploadCancelled, UploadCancelledError } from "./cloudErrors";
import {
  CloudScanTotals,
  cloudDriveName,
  cloudRecordBatches,
  DUPLICATE_BATCH_SIZE,
  fileGroupRecord,
  folderGroupRecord,
  inBatches,
  type CloudIds,
  type CloudSourceEntry,
  type DuplicateGroups,
} from "./cloudRecords";
import type { CloudSyncPauseController } from "./cloudSyncRuns";
import { uploadCloudThumbnails } from "./cloudThumbnails";
import { applyCloudToken, cloudTokenSource } from "./cloudToken";
import * as services from "./services";
import {
  CLEANUP_DETAIL,
  duplicatesDetail,
  fileGroupBatchDetail,
  folderGroupBatchDetail,
  MARKING_COMPLETE_DETAIL,
  metadataBatchDetail,
  UPLOADING_METADATA_DETAIL,
  type SyncProgress,
  type WorkspaceDestination,
} from "./syncMessages";

/** A saved scan as the upload reads it. */
export interface CloudSyncSource {
  rootPath: string;
  rootTotalBytes: number | null;
  rootAvailableBytes: number | null;
  /** The entries in result order, a run at a time; each call reads them anew. */
  runs(): AsyncIterable<readonly CloudSourceEntry[]>;
  /** The scan's folder duplicate groups. */
  folderGroups(): Promise<readonly FolderDuplicateGroup[]>;
}

export interface CloudSyncOptions {
  source: CloudSyncSource;
  getToken: () => Promise<string | null | undefined>;
  syncThumbnails: boolean;
  driveDetails: Partial<DriveDetails>;
  onProgress: (progress: SyncProgress) => void;
  signal: AbortSignal;
  localScanId: string;
  pauseController: CloudSyncPauseController;
  destination: WorkspaceDestination | null;
  deviceId: string;
  /** The service's address; the hosted settings' by default. */
  address?: string;
}

export interface CloudSyncResult extends CloudIds {
  entryCount: number;
  duplicates: DuplicateGroups;
}

/**
 * A cancellation that came once the cloud metadata was complete: nothing was undone, so the
 * user is told the copy stays.
 */
export class CancelledAfterCompleteError extends UploadCancelledError {}

// The service calls' time, for the sync's timing lines: the rest of a phase is the page's own.
function timedClient(client: CloudClient) {
  const timed = { waitedMs: 0 };
  const time =
    <Kind extends "query" | "mutation" | "action">(kind: Kind) =>
    async <T>(path: string, args: CloudArgs): Promise<T> => {
      const started = performance.now();
      try {
        return await client[kind]<T>(path, args);
      } finally {
        timed.waitedMs += performance.now() - started;
      }
    };
  const wrapped: CloudClient = {
    query: time("query"),
    mutation: time("mutation"),
    action: time("action"),
    setToken: (token) => client.setToken(token),
  };
  return { client: wrapped, timed };
}

async function whileHasMore(step: () => Promise<services.HasMore>) {
  for (let answer = await step(); answer?.hasMore; answer = await step());
}

export async function runCloudSync(options: CloudSyncOptions): Promise<CloudSyncResult> {
  const { source, signal, onProgress, pauseController, destination, deviceId } = options;
  const tokens = cloudTokenSource(options.getToken);
  const { client, timed } = timedClient(createCloudClient(await tokens.token(), options.address));
  const loadStarted = performance.now();
  const refresh = () => applyCloudToken(client, tokens);
  const pausePoint = async () => {
    throwIfUploadCancelled(signal);
    await pauseController.waitIfPaused(signal);
    throwIfUploadCancelled(signal);
  };

  const totals = new CloudScanTotals();
  for await (const run of source.runs()) {
    throwIfUploadCancelled(signal);
    totals.add(run);
  }
  const entryCount = totals.entryCount;
  console.info(
    perfLine("cloud sync load", performance.now() - loadStarted, `${entryCount} entries`),
  );
  const indexedBytes = totals.indexedBytes;
  logCloudSync("Starting cloud sync", {
    entries: entryCount,
    indexedBytes,
    rootPath: source.rootPath,
    thumbnailCandidateCount: totals.thumbnailCandidateCount,
    thumbnails: options.syncThumbnails ? "enabled" : "disabled",
    workspace: destination?.workspaceName ?? null,
  });

  const ids = await services.beginScan(client, {
    ...options.driveDetails,
    availableBytes: source.rootAvailableBytes,
    totalBytes: source.rootTotalBytes,
    deviceId,
    driveIdentifier: source.rootPath,
    rootPath: source.rootPath,
    driveName: cloudDriveName(source.rootPath),
    localScanId: options.localScanId,
    ...(destination && {
      workspaceId: destination.workspaceId,
      workspaceShareSource: "manual",
      workspaceSharedAt: Date.now(),
    }),
  });
  const { driveId, scanId } = ids;

  let metadataComplete = false;
  try {
    throwIfUploadCancelled(signal);
    onProgress({
      stage: "metadata",
      detail: UPLOADING_METADATA_DETAIL,
      total: entryCount,
      totalBytes: indexedBytes,
      uploaded: 0,
      uploadedBytes: 0,
    });
    let sent = 0;
    let batchNumber = 0;
    const context = { driveId, scanId, rootPath: source.rootPath, totals };
    const recordsStarted = performance.now();
    const recordsWaitedFrom = timed.waitedMs;
    for await (const batch of cloudRecordBatches(source.runs(), context)) {
      await pausePoint();
      await refresh();
      await services.addFileBatch(client, { entries: batch as unknown as services.CloudRecord[] });
      throwIfUploadCancelled(signal);
      sent += batch.length;
      batchNumber += 1;
      onProgress({
        stage: "metadata",
        detail: metadataBatchDetail(batchNumber),
        uploaded: sent,
        total: entryCount,
        totalBytes: indexedBytes,
        uploadedBytes: indexedBytes,
      });
      logCloudSync("Metadata upload progress", { entriesUploaded: sent, totalEntries: entryCount });
    }

    const recordsWaitedMs = timed.waitedMs - recordsWaitedFrom;
    console.info(
      perfLine(
        "cloud sync records less service waits",
        performance.now() - recordsStarted - recordsWaitedMs,
        `${batchNumber} batches`,
      ),
    );
    const groupsStarted = performance.now();
    const duplicates = totals.duplicateGroups(await source.folderGroups());
    console.info(perfLine("cloud sync computeDuplicateGroups", performance.now() - groupsStarted));
    const { groups, folderGroups, summary } = duplicates;
    const groupTotal = groups.length + folderGroups.length;
    onProgress({
      stage: "duplicates",
      detail: duplicatesDetail(groups.length, folderGroups.length),
      total: groupTotal,
      uploaded: 0,
    });
    logCloudSync("Uploading duplicate summaries");
    let groupsSent = 0;
    for (const batch of inBatches(groups, DUPLICATE_BATCH_SIZE)) {
      await pausePoint();
      await refresh();
      await services.importDuplicateGroupBatch(client, {
        groups: batch.map(fileGroupRecord),
        scanId,
      });
      throwIfUploadCancelled(signal);
      groupsSent += batch.length;
      onProgress({
        stage: "duplicates",
        detail: fileGroupBatchDetail(groupsSent, groups.length),
        total: groupTotal,
        uploaded: groupsSent,
      });
    }
    let folderGroupsSent = 0;
    for (const batch of inBatches(folderGroups, DUPLICATE_BATCH_SIZE)) {
      await pausePoint();
      await refresh();
      await services.importDuplicateFolderGroupBatch(client, {
        groups: batch.map(folderGroupRecord),
        scanId,
      });
      throwIfUploadCancelled(signal);
      folderGroupsSent += batch.length;
      onProgress({
        stage: "duplicates",
        detail: folderGroupBatchDetail(folderGroupsSent, folderGroups.length),
        total: groupTotal,
        uploaded: groups.length + folderGroupsSent,
      });
    }

    onProgress({
      stage: "complete",
      detail: MARKING_COMPLETE_DETAIL,
      total: entryCount,
      uploaded: entryCount,
      totalBytes: indexedBytes,
      uploadedBytes: indexedBytes,
    });
    await pausePoint();
    await refresh();
    const { duplicateBytes: _bytes, ...sixTotals } = summary;
    await services.completeScan(client, {
      ...sixTotals,
      deviceId,
      fileCount: entryCount - totals.folderCount,
      folderCount: totals.folderCount,
      scanId,
      storageBreakdown: totals.storageBreakdown() as unknown as services.CloudRecord[],
    });
    metadataComplete = true;
    logCloudSync("Cloud metadata sync complete");
    throwIfUploadCancelled(signal);

    if (options.syncThumbnails) {
      await uploadCloudThumbnails({
        localScanId: options.localScanId,
        rootPath: source.rootPath,
        entryRuns: () => source.runs(),
        scanId,
        client,
        tokens,
        signal,
        onProgress,
        pauseController,
      });
    }

    onProgress({ stage: "cleanup", detail: CLEANUP_DETAIL, total: 1, uploaded: 0 });
    await pausePoint();
    await whileHasMore(async () => {
      await refresh();
      return services.cleanupReplacedScanFilesBatch(client, { currentScanId: scanId });
    });
    logCloudSync("Cloud sync finished");
    console.info(perfLine("cloud sync service waits", timed.waitedMs));
    return { driveId, scanId, entryCount, duplicates };
  } catch (error) {
    const cancelled = error instanceof UploadCancelledError || signal.aborted;
    if (metadataComplete) {
      if (cancelled) throw new CancelledAfterCompleteError();
      throw error;
    }
    // Undoing what was sent must not hide why the sync stopped: its own failure is only logged.
    try {
      if (cancelled) {
        await whileHasMore(async () => {
          await refresh();
          return services.cleanupCancelledScanBatch(client, { scanId });
        });
      } else {
        await applyCloudToken(client, tokens, true);
        await services.markScanFailed(client, { scanId });
      }
    } catch (undoError) {
      logCloudSync(
        cancelled
          ? "Could not clean up the cancelled cloud scan"
          : "Could not mark the cloud scan failed",
        {
          scanId,
          error: undoError instanceof Error ? undoError.message : String(undoError),
        },
      );
    }
    throw error;
  }
}
