// The counters of a thumbnail upload and the progress they report: every 100 candidates
// processed, or when forced, with the rate so far and the time left at that rate.
import { formatCount } from "../../ui/format";
import type { SyncProgress } from "./syncMessages";

export const THUMBNAIL_PROGRESS_EVERY = 100;

export class ThumbnailUploadTally {
  uploaded = 0;
  uploadedBytes = 0;
  reused = 0;
  reusedBytes = 0;
  skipped = 0;
  // A pack uploads whole or fails the sync, so no single thumbnail fails.
  readonly failed = 0;
  retried = 0;
  private readonly startedAt: number;

  /** `now` in milliseconds. */
  constructor(
    readonly candidates: number,
    private readonly now: () => number = () => performance.now(),
  ) {
    this.startedAt = now();
  }

  get processed(): number {
    return this.uploaded + this.reused + this.skipped + this.failed;
  }

  /** The report to send now: null unless forced or at a multiple of 100 processed. */
  report(force = false): SyncProgress | null {
    const processed = this.processed;
    if (!force && processed % THUMBNAIL_PROGRESS_EVERY !== 0) return null;
    const elapsedSeconds = Math.max((this.now() - this.startedAt) / 1000, 0.001);
    const ratePerSecond = Number((processed / elapsedSeconds).toFixed(2));
    const remaining = Math.max(this.candidates - processed, 0);
    const progress: SyncProgress = {
      stage: "thumbnails",
      detail:
        `${formatCount(this.uploaded)} uploaded, ${formatCount(this.reused)} reused, ` +
        `${formatCount(this.skipped)} skipped, ${formatCount(this.failed)} failed, ` +
        `${formatCount(this.retried)} retries.`,
      total: this.candidates,
      uploaded: processed,
      uploadedBytes: this.uploadedBytes,
      reused: this.reused,
      skipped: this.skipped,
      failed: this.failed,
      retries: this.retried,
      ratePerSecond,
    };
    if (ratePerSecond > 0) progress.estimatedRemainingSeconds = remaining / ratePerSecond;
    return progress;
  }
}
