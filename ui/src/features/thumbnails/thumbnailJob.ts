// A scan's preview job as the main window follows it: a 3 s check that the native side answers
// at all, then the batch, mirrored from its events and a 1 s poll. Events, the poll and the
// awaited command interleave: a poll never rolls a newer event of the same scan back, and a
// scan's "previews ready" notification goes out once per job whichever completion comes first.
// Jobs of one drive run one after another.
import type {
  LocalThumbnailBatchSummary,
  LocalThumbnailFailure,
  LocalThumbnailFailureRecord,
  LocalThumbnailProgress,
  LocalThumbnailProgressRecord,
  ThumbnailResourceMode,
} from "../../native/records";
import { driveNameFromPath, normalizeRootPath } from "../../state/paths";
import {
  INITIAL_THUMBNAIL_JOB,
  type ThumbnailFailureLog,
  type ThumbnailJobState,
  type ThumbnailProgress,
} from "../../state/thumbnailJobState";
import { perfLine } from "../../ui/perf";

export {
  INITIAL_THUMBNAIL_JOB,
  type ThumbnailFailureLog,
  type ThumbnailJobState,
  type ThumbnailProgress,
} from "../../state/thumbnailJobState";

export const PING_TIMEOUT_MS = 3000;
export const FAILURE_LOG_LIMIT = 24;
export const NOTIFICATION_TITLE = "Tolvane previews ready";
export const PING_TIMEOUT_TEXT =
  "Local thumbnail native command did not respond. Restart the desktop scanner and try again.";
const ALREADY_RUNNING = "thumbnail generation is already running for this drive";

// A job whose record ended in a failure has no record at all, so "no record" is not running.
export function isThumbnailJobRunning(state: ThumbnailJobState): boolean {
  return (
    state.activeScanId !== null || (state.progress !== null && state.progress.phase !== "complete")
  );
}

const count = (value: number) => value.toLocaleString();

export function thumbnailSummaryMessage(summary: LocalThumbnailBatchSummary): string {
  const ready = summary.cached + summary.generated;
  let text = `${count(ready)} local previews ready from ${count(summary.totalCandidates)} media candidates (${count(summary.generated)} new, ${count(summary.cached)} already ready).`;
  if (summary.failed > 0) text += ` ${count(summary.failed)} failed.`;
  if (summary.skipped > 0) text += ` ${count(summary.skipped)} unsupported or unavailable.`;
  return text;
}

export function previewsReadyBody(rootPath: string, summary: LocalThumbnailBatchSummary): string {
  const ready = summary.cached + summary.generated;
  const failed = summary.failed > 0 ? `, ${summary.failed} failed` : "";
  return `${driveNameFromPath(rootPath)}: ${ready} previews ready (${summary.generated} new, ${summary.cached} already ready${failed}).`;
}

export function thumbnailErrorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "string") return error;
  if (error && typeof error === "object") {
    const fields = error as Record<string, unknown>;
    for (const key of ["message", "error", "reason"]) {
      const value = fields[key];
      if (typeof value === "string" && value !== "") return value;
    }
  }
  try {
    const json = JSON.stringify(error);
    if (json !== undefined) return json;
  } catch {
    // Not representable.
  }
  return "Unknown preview generation error.";
}

export function thumbnailFailureMessage(error: unknown): string {
  const text = thumbnailErrorText(error);
  if (text.toLowerCase().includes(ALREADY_RUNNING)) {
    return "Scan saved. Local preview generation is already running for this drive.";
  }
  return `Scan saved, but local preview generation failed: ${text}`;
}

export function withFailure(
  logs: readonly ThumbnailFailureLog[],
  failure: LocalThumbnailFailure,
  timestamp: string,
): ThumbnailFailureLog[] {
  const same = (log: ThumbnailFailureLog) =>
    log.scanId === failure.scanId &&
    log.relativePath === failure.relativePath &&
    log.error === failure.error;
  const item: ThumbnailFailureLog = {
    scanId: failure.scanId,
    relativePath: failure.relativePath,
    extension: failure.extension,
    error: failure.error,
    elapsedMs: failure.elapsedMs,
    timestamp,
  };
  return [item, ...logs.filter((log) => !same(log))].slice(0, FAILURE_LOG_LIMIT);
}

export function failureLogsFromRecords(
  records: readonly LocalThumbnailFailureRecord[],
): ThumbnailFailureLog[] {
  return records.map((record) => ({
    scanId: record.scanId,
    relativePath: record.relativePath,
    extension: record.extension,
    error: record.errorMessage ?? record.status,
    elapsedMs: 0,
    timestamp: record.generatedAt,
  }));
}

/** Whether a polled record may replace the held progress. */
export function pollMayReplace(
  held: ThumbnailProgress | null,
  polled: LocalThumbnailProgressRecord,
): boolean {
  if (!held || held.scanId !== polled.scanId) return true;
  if (held.processed > polled.processed) return false;
  // A finished job stays finished: a record read before the end is older than the end.
  return !(held.phase === "complete" && polled.phase !== "complete");
}

export interface ThumbnailJobDeps {
  ping(scanId: string): Promise<unknown>;
  generate(args: {
    scanId: string;
    rootPath: string;
    entriesText: string;
    resourceMode: ThumbnailResourceMode;
  }): Promise<LocalThumbnailBatchSummary>;
  listFailures(scanId: string, limit: number): Promise<LocalThumbnailFailureRecord[]>;
  notify(title: string, body: string): Promise<unknown>;
  publish(state: ThumbnailJobState): void;
  setMessage(text: string): void;
  /** The root of a saved or open scan, for the notification of an event-only completion. */
  rootOf(scanId: string): string | null;
  forgetThumbnailMisses(scanId?: string): void;
}

/** A saved scan's root and entries, the entries as the JSON text the walk answered. */
export interface ThumbnailJobInput {
  rootPath: string;
  entriesText: string;
  entryCount: number;
}

export interface ThumbnailJobs {
  state(): ThumbnailJobState;
  run(scanId: string, result: ThumbnailJobInput, mode: ThumbnailResourceMode): Promise<void>;
  progressEvent(payload: LocalThumbnailProgress): void;
  failureEvent(payload: LocalThumbnailFailure): void;
  pollAnswer(record: LocalThumbnailProgressRecord | null): void;
  dismissFailures(): void;
  clearFailures(): void;
  /** Scans deleted in this window: their events are ignored from now on. */
  markDeleted(scanId: string): void;
}

function pingWithin(ping: Promise<unknown>, ms: number): Promise<void> {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(PING_TIMEOUT_TEXT)), ms);
    ping.then(
      () => {
        clearTimeout(timer);
        resolve();
      },
      (error: unknown) => {
        clearTimeout(timer);
        reject(error);
      },
    );
  });
}

export function createThumbnailJobs(deps: ThumbnailJobDeps): ThumbnailJobs {
  let state = INITIAL_THUMBNAIL_JOB;
  const notified = new Set<string>();
  const deleted = new Set<string>();

  const set = (patch: Partial<ThumbnailJobState>) => {
    const before = state.progress;
    state = { ...state, ...patch };
    const after = state.progress;
    if (
      after &&
      after.processed > 0 &&
      (before?.scanId !== after.scanId || before?.processed !== after.processed)
    ) {
      deps.forgetThumbnailMisses(after.scanId);
    }
    deps.publish(state);
  };

  const notifyPreviewsReady = (
    scanId: string,
    rootPath: string,
    summary: LocalThumbnailBatchSummary,
  ) => {
    if (notified.has(scanId)) return;
    notified.add(scanId);
    deps
      .notify(NOTIFICATION_TITLE, previewsReadyBody(rootPath, summary))
      .catch((error: unknown) =>
        console.warn("Could not show thumbnail completion notification", error),
      );
  };

  const loadThumbnailFailureList = async (scanId: string) => {
    try {
      const rows = await deps.listFailures(scanId, FAILURE_LOG_LIMIT);
      if (rows.length > 0) set({ failureLogs: failureLogsFromRecords(rows) });
    } catch (error) {
      console.warn("Could not load thumbnail failure list", error);
    }
  };

  const recordFailure = (failure: LocalThumbnailFailure) =>
    set({ failureLogs: withFailure(state.failureLogs, failure, new Date().toISOString()) });

  const runNow: ThumbnailJobs["run"] = async (scanId, result, mode) => {
    deps.setMessage(
      mode === "complete"
        ? "Building local media previews. This scan will be marked ready when previews finish."
        : "Scan saved. Generating local media previews in the background.",
    );
    notified.delete(scanId);
    const start: ThumbnailProgress = {
      scanId,
      phase: "invoking command",
      totalCandidates: 0,
      processed: 0,
      cached: 0,
      generated: 0,
      skipped: 0,
      failed: 0,
      currentPath: null,
    };
    set({ activeScanId: scanId, startedAt: Date.now(), failureLogs: [], progress: start });
    const withPhase = (phase: string) =>
      set({ progress: state.progress ? { ...state.progress, phase } : { ...start, phase } });
    const ended = () =>
      state.activeScanId === scanId ? { activeScanId: null, startedAt: null } : {};
    try {
      withPhase("checking native bridge");
      await pingWithin(deps.ping(scanId), PING_TIMEOUT_MS);
      withPhase("native generator running");
      const began = performance.now();
      const summary = await deps.generate({
        scanId,
        rootPath: result.rootPath,
        entriesText: result.entriesText,
        resourceMode: mode,
      });
      const seconds = (performance.now() - began) / 1000;
      const ready = summary.cached + summary.generated;
      console.info(
        perfLine(
          "Generate local thumbnails",
          seconds * 1000,
          `${driveNameFromPath(result.rootPath)} (${result.entryCount.toLocaleString()} entries)`,
        ),
      );
      console.info(
        perfLine(
          "Thumbnail throughput",
          seconds * 1000,
          `${(ready / Math.max(seconds, 0.001)).toFixed(1)}/sec, ${ready} ready, ${summary.generated} new, ${summary.cached} already ready, ${summary.failed} failed`,
        ),
      );
      deps.forgetThumbnailMisses();
      set({
        progress: {
          scanId,
          phase: "complete",
          totalCandidates: summary.totalCandidates,
          processed: summary.totalCandidates,
          cached: summary.cached,
          generated: summary.generated,
          skipped: summary.skipped,
          failed: summary.failed,
          currentPath: null,
        },
        ...ended(),
      });
      deps.setMessage(thumbnailSummaryMessage(summary));
      notifyPreviewsReady(scanId, result.rootPath, summary);
      if (summary.failed > 0) await loadThumbnailFailureList(scanId);
    } catch (error) {
      console.warn("Could not generate local thumbnails", error);
      deps.setMessage(thumbnailFailureMessage(error));
      set({ progress: null, ...ended() });
    }
  };

  // The native side runs one batch per drive and refuses a second: a rescan's job waits for
  // the running one of its drive, and of the jobs waiting there only the newest scan's runs.
  // With nothing running it starts at once, so its first line comes before the caller's.
  const lastOfRoot = new Map<string, Promise<void>>();
  const newestOfRoot = new Map<string, string>();
  const run: ThumbnailJobs["run"] = (scanId, result, mode) => {
    const root = normalizeRootPath(result.rootPath);
    newestOfRoot.set(root, scanId);
    const running = lastOfRoot.get(root);
    const start = () => {
      if (newestOfRoot.get(root) !== scanId || deleted.has(scanId)) return;
      return runNow(scanId, result, mode);
    };
    const job = running ? running.then(start, start) : runNow(scanId, result, mode);
    lastOfRoot.set(root, job);
    void job.finally(() => {
      if (lastOfRoot.get(root) === job) lastOfRoot.delete(root);
    });
    return job;
  };

  return {
    state: () => state,
    run,
    progressEvent(payload) {
      if (deleted.has(payload.scanId)) return;
      set({ progress: payload });
      if (payload.phase !== "complete" && payload.processed < payload.totalCandidates) {
        deps.setMessage("Generating local media previews in the background.");
      }
      if (payload.phase === "complete") {
        const summary: LocalThumbnailBatchSummary = {
          totalCandidates: payload.totalCandidates,
          cached: payload.cached ?? 0,
          generated: payload.generated,
          skipped: payload.skipped,
          failed: payload.failed,
        };
        set({
          startedAt: null,
          ...(state.activeScanId === payload.scanId ? { activeScanId: null } : {}),
        });
        deps.setMessage(thumbnailSummaryMessage(summary));
        const root = deps.rootOf(payload.scanId);
        if (root !== null) notifyPreviewsReady(payload.scanId, root, summary);
        if (summary.failed > 0) void loadThumbnailFailureList(payload.scanId);
      }
      if (payload.lastFailure) recordFailure(payload.lastFailure);
    },
    failureEvent(payload) {
      if (!deleted.has(payload.scanId)) recordFailure(payload);
    },
    pollAnswer(record) {
      if (record && pollMayReplace(state.progress, record)) set({ progress: record });
    },
    dismissFailures: () => set({ failureLogs: [] }),
    clearFailures: () => set({ failureLogs: [] }),
    markDeleted: (scanId) => deleted.add(scanId),
  };
}
