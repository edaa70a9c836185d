// A scan's preview job as the main window holds it. The job itself runs in features/thumbnails,
// which re-exports these.
import type { LocalThumbnailProgress } from "../native/records";

/** An event payload, a polled record, or a record this window made. */
export type ThumbnailProgress = Pick<
  LocalThumbnailProgress,
  "scanId" | "phase" | "totalCandidates" | "processed" | "generated" | "skipped" | "failed"
> &
  Partial<Pick<LocalThumbnailProgress, "cached" | "lastFailure">> & {
    currentPath: string | null;
    updatedAt?: string;
  };

export interface ThumbnailFailureLog {
  scanId: string;
  relativePath: string;
  extension: string | null;
  error: string;
  elapsedMs: number;
  timestamp: string;
}

export interface ThumbnailJobState {
  progress: ThumbnailProgress | null;
  activeScanId: string | null;
  startedAt: number | null;
  failureLogs: ThumbnailFailureLog[];
}

export const INITIAL_THUMBNAIL_JOB: ThumbnailJobState = {
  progress: null,
  activeScanId: null,
  startedAt: null,
  failureLogs: [],
};
