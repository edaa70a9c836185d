// The thumbnail phase of a sync, once the cloud scan's metadata is complete: thumbnails the
// workspace holds for the same paths are reused, the others are read locally 200 at a time,
// sent as one pack per batch to a signed address and attached, and a manifest of all of them
// closes the phase. Only thumbnails already cached are sent; none is made for the upload.
// Batches are numbered over every batch of missing thumbnails, also one with nothing to send.
import { getCloudUploadThumbnails } from "../../native/commands";
import type { CloudClient } from "./cloudClient";
import { logCloudSync, throwIfUploadCancelled } from "./cloudErrors";
import { inBatches, type CloudSourceEntry } from "./cloudRecords";
import type { CloudSyncPauseController } from "./cloudSyncRuns";
import { applyCloudToken, type CloudTokenSource } from "./cloudToken";
import { runWithConcurrency } from "./runWithConcurrency";
import * as services from "./services";
import { putSignedUpload, sendSignedUpload } from "./signedUpload";
import type { SyncProgress } from "./syncMessages";
import { thumbnailPackId, THUMBNAIL_FORMAT } from "./thumbnailKeys";
import {
  assembleThumbnailPack,
  MANIFEST_CONTENT_TYPE,
  matchCloudThumbnails,
  PACK_CONTENT_TYPE,
  packManifestItems,
  THUMBNAIL_PACK_SIZE,
  thumbnailManifestText,
  type FoundThumbnail,
  type ThumbnailManifestItem,
} from "./thumbnailPack";
import { ThumbnailUploadTally } from "./thumbnailProgress";
import { isPreviewableEntry } from "../previews/previewable";

const REUSE_QUERIES_IN_FLIGHT = 4;
const LOCAL_READ_CHUNK = 25;
const LOCAL_READS_IN_FLIGHT = 4;

// The clean-up's progress follows at once: without a frame between, the final tally would
// never be painted.
function nextFrames(): Promise<void> {
  if (typeof requestAnimationFrame !== "function") return Promise.resolve();
  return new Promise((resolve) =>
    requestAnimationFrame(() => requestAnimationFrame(() => resolve())),
  );
}

/** What the sync hands its thumbnail phase. */
export interface CloudThumbnailPhase {
  /** The cloud scan the thumbnails are attached to. */
  scanId: string;
  /** The saved scan whose cached thumbnails are read; none reads nothing. */
  localScanId: string | null;
  rootPath: string;
  /** The scan's entries in result order, a run at a time. */
  entryRuns: () => AsyncIterable<readonly CloudSourceEntry[]>;
  client: CloudClient;
  tokens: CloudTokenSource;
  signal: AbortSignal;
  onProgress: (progress: SyncProgress) => void;
  pauseController: CloudSyncPauseController;
}

/** The media files among the entries, in result order; only they are kept. */
export async function thumbnailCandidates(
  runs: AsyncIterable<readonly CloudSourceEntry[]>,
): Promise<CloudSourceEntry[]> {
  const candidates: CloudSourceEntry[] = [];
  for await (const run of runs) {
    for (const entry of run) if (isPreviewableEntry(entry)) candidates.push(entry);
  }
  return candidates;
}

/** The thumbnails the workspace already holds for these paths (at most 200). */
export async function lookupReusableCloudThumbnails(
  client: CloudClient,
  tokens: CloudTokenSource,
  scanId: string,
  paths: readonly string[],
): Promise<services.ThumbnailManifestItem[]> {
  await applyCloudToken(client, tokens);
  return services.reusableR2ThumbnailsForPaths(client, { paths, scanId });
}

/**
 * The cached cloud-size thumbnails of one batch, in batch order, read in chunks of 25 with 4
 * in flight; entries without one are skipped. A thumbnail that cannot be read fails the call.
 */
export async function readLocalCloudThumbnails<E extends CloudSourceEntry>(
  localScanId: string | null,
  rootPath: string,
  batch: readonly E[],
): Promise<{ found: FoundThumbnail<E>[]; skipped: number }> {
  if (!localScanId) return { found: [], skipped: batch.length };
  const answers = await runWithConcurrency(
    inBatches(batch, LOCAL_READ_CHUNK),
    LOCAL_READS_IN_FLIGHT,
    (entries) => getCloudUploadThumbnails({ scanId: localScanId, rootPath, entries }),
  );
  return matchCloudThumbnails(batch, answers.flat());
}

/** One pack to its signed address; answers its manifest items and the retries it took. */
export async function uploadThumbnailPack(
  target: services.SignedUpload,
  found: readonly FoundThumbnail<{ relativePath: string }>[],
  signal: AbortSignal,
): Promise<{ items: ThumbnailManifestItem[]; retries: number; assembleMs: number }> {
  const started = performance.now();
  const pack = assembleThumbnailPack(found);
  const assembleMs = performance.now() - started;
  const { retries } = await putSignedUpload(target, pack.bytes, PACK_CONTENT_TYPE, signal);
  return { items: packManifestItems(pack, target.r2Key), retries, assembleMs };
}

/** The manifest of every thumbnail, uploaded once; answers its key. */
export async function uploadThumbnailManifest(
  client: CloudClient,
  tokens: CloudTokenSource,
  scanId: string,
  items: readonly object[],
  signal: AbortSignal,
): Promise<string> {
  const text = thumbnailManifestText(items);
  await applyCloudToken(client, tokens, true);
  const target = await services.createThumbnailManifestUploadUrl(client, {
    contentType: MANIFEST_CONTENT_TYPE,
    scanId,
  });
  const response = await sendSignedUpload(target, text, MANIFEST_CONTENT_TYPE, signal);
  if (!response.ok) {
    response.body?.cancel().catch(() => {});
    throw new Error(`Thumbnail manifest upload failed with ${response.status}.`);
  }
  logCloudSync("Uploaded cloud thumbnail manifest", { scanId, items: items.length });
  return target.r2Key;
}

/** The phase itself; a failure or an abort ends the whole sync. */
export async function uploadCloudThumbnails(phase: CloudThumbnailPhase): Promise<void> {
  const { client, tokens, scanId, signal, pauseController } = phase;
  const startedAt = performance.now();
  const timings = { readMs: 0, assembleMs: 0, uploadMs: 0, serviceMs: 0 };
  const timed = async <T>(key: keyof typeof timings, work: () => Promise<T>): Promise<T> => {
    const started = performance.now();
    try {
      return await work();
    } finally {
      timings[key] += performance.now() - started;
    }
  };
  const pausePoint = async () => {
    throwIfUploadCancelled(signal);
    await pauseController.waitIfPaused(signal);
    throwIfUploadCancelled(signal);
  };

  const candidates = await thumbnailCandidates(phase.entryRuns());
  throwIfUploadCancelled(signal);
  const tally = new ThumbnailUploadTally(candidates.length);
  const report = (force = false) => {
    const progress = tally.report(force);
    if (!progress) return;
    phase.onProgress(progress);
    logCloudSync("Thumbnail upload progress", { detail: progress.detail, total: progress.total });
  };
  logCloudSync("Starting cloud thumbnail upload", { scanId, candidates: candidates.length });
  report(true);

  const reusedRuns = await timed("serviceMs", () =>
    runWithConcurrency(
      inBatches(
        candidates.map((entry) => entry.relativePath),
        THUMBNAIL_PACK_SIZE,
      ),
      REUSE_QUERIES_IN_FLIGHT,
      (paths) => lookupReusableCloudThumbnails(client, tokens, scanId, paths),
    ),
  );
  throwIfUploadCancelled(signal);
  // Reused items go into the manifest as the service gave them.
  const reused = reusedRuns.flat();
  const manifest: object[] = [...reused];
  tally.reused = reused.length;
  tally.reusedBytes = reused.reduce((sum, item) => sum + (Number(item.size) || 0), 0);
  if (tally.reused > 0) report(true);
  const reusedPaths = new Set(reused.map((item) => item.path));
  const missing = candidates.filter((entry) => !reusedPaths.has(entry.relativePath));
  logCloudSync("Cloud thumbnail reuse lookup complete", {
    reused: tally.reused,
    missing: missing.length,
  });

  let batchNumber = 0;
  for (const batch of inBatches(missing, THUMBNAIL_PACK_SIZE)) {
    batchNumber += 1;
    await pausePoint();
    logCloudSync("Cloud thumbnail batch starting", { batch: batchNumber, entries: batch.length });
    const { found, skipped } = await timed("readMs", () =>
      readLocalCloudThumbnails(phase.localScanId, phase.rootPath, batch),
    );
    throwIfUploadCancelled(signal);
    tally.skipped += skipped;
    if (found.length === 0) {
      logCloudSync("Cloud thumbnail batch skipped", { batch: batchNumber });
      report();
      continue;
    }
    const target = await timed("serviceMs", async () => {
      await applyCloudToken(client, tokens);
      return services.createThumbnailPackUploadUrl(client, {
        contentType: PACK_CONTENT_TYPE,
        packId: thumbnailPackId(batchNumber),
        scanId,
      });
    });
    const uploadStarted = performance.now();
    const pack = await uploadThumbnailPack(target, found, signal);
    timings.assembleMs += pack.assembleMs;
    timings.uploadMs += performance.now() - uploadStarted - pack.assembleMs;
    tally.retried += pack.retries;
    throwIfUploadCancelled(signal);
    await timed("serviceMs", async () => {
      await applyCloudToken(client, tokens);
      await services.attachR2ThumbnailBatch(client, { items: pack.items, scanId });
    });
    for (const item of pack.items) {
      tally.uploaded += 1;
      tally.uploadedBytes += item.size;
      manifest.push(item);
      report();
    }
    logCloudSync("Cloud thumbnail batch complete", {
      batch: batchNumber,
      uploaded: pack.items.length,
      skipped,
    });
  }

  const totalBytes = tally.uploadedBytes + tally.reusedBytes;
  await pausePoint();
  const manifestR2Key = await timed("uploadMs", () =>
    uploadThumbnailManifest(client, tokens, scanId, manifest, signal),
  );
  throwIfUploadCancelled(signal);
  const status = manifest.length === candidates.length ? "available" : "partial";
  await timed("serviceMs", async () => {
    await applyCloudToken(client, tokens, true);
    await services.completeThumbnailSync(client, {
      count: manifest.length,
      format: THUMBNAIL_FORMAT,
      manifestR2Key,
      scanId,
      sizeBytes: totalBytes,
      status,
    });
  });
  logCloudSync("Cloud thumbnail status recorded", { status, count: manifest.length });
  report(true);
  await nextFrames();
  logCloudSync("Cloud thumbnail upload complete", {
    uploaded: tally.uploaded,
    reused: tally.reused,
    skipped: tally.skipped,
    retries: tally.retried,
    totalBytes,
  });
  const round = (ms: number) => Math.round(ms * 10) / 10;
  logCloudSync("Cloud thumbnail benchmark summary", {
    candidates: candidates.length,
    packs: batchNumber,
    totalMs: round(performance.now() - startedAt),
    readMs: round(timings.readMs),
    assembleMs: round(timings.assembleMs),
    uploadMs: round(timings.uploadMs),
    serviceMs: round(timings.serviceMs),
  });
}
