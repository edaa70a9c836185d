// The scan meter's numbers. The walk cannot know its total, so the percentage is the share of
// the drive's used bytes read so far when that says anything, else an estimate that grows with
// the entries seen and the time spent and stops at 88 so it never claims to be nearly done.
import type { MountedDrive, ScanProgress } from "../../native/records";
import { normalizeRootPath } from "../../state/paths";
import { formatBytes, formatCount, formatDuration } from "../../ui/format";

export interface MeterCapacity {
  totalBytes: number;
  availableBytes: number;
}

/** The capacity of the mounted drive whose mount path is exactly `path`. */
export function meterCapacityForPath(
  path: string,
  drives: readonly MountedDrive[],
): MeterCapacity | null {
  if (path === "") return null;
  const root = normalizeRootPath(path);
  const drive = drives.find((candidate) => normalizeRootPath(candidate.mountPath) === root);
  if (drive?.totalBytes == null || drive.availableBytes == null) return null;
  return { totalBytes: drive.totalBytes, availableBytes: drive.availableBytes };
}

export interface MeterReading {
  /** 0 to 100; null before the first progress report. */
  percent: number;
  label: string;
  hasProgress: boolean;
  isFinalizing: boolean;
  /** Entries per second once 3 s have passed. */
  rate: number | null;
  elapsedSeconds: number;
  title: string;
  detail: string;
  elapsedText: string;
}

export function readMeter(
  capacity: MeterCapacity | null,
  progress: ScanProgress | null,
  startedAt: number | null,
  now: number,
): MeterReading {
  const used = capacity ? Math.max(capacity.totalBytes - capacity.availableBytes, 0) : 0;
  const byteShare = progress && used > 0 ? (progress.bytesScanned / used) * 100 : 0;
  const elapsed = startedAt === null ? 0 : Math.max((now - startedAt) / 1000, 0);
  const estimate = progress
    ? Math.min(12 + 18 * Math.log10(progress.entriesScanned + 1) + 1.2 * elapsed, 88)
    : Math.min(8 + 2 * elapsed, 28);
  const percent = byteShare >= 1 ? Math.min(Math.max(byteShare, 3), 100) : estimate;
  const isFinalizing = !!progress && progress.currentPath === null && progress.entriesScanned > 0;
  const rate = progress && elapsed >= 3 ? progress.entriesScanned / Math.max(elapsed, 1) : null;

  let title = "Preparing scan";
  let detail = "Starting scanner worker";
  if (progress) {
    title = isFinalizing
      ? "Finalizing catalogue..."
      : `${formatCount(progress.entriesScanned)} entries indexed`;
    if (isFinalizing) {
      detail = "Saving scan data and refreshing duplicates";
    } else {
      const parts = [
        `${formatCount(progress.files)} files`,
        `${formatCount(progress.folders)} folders`,
        `${formatBytes(progress.bytesScanned)} read`,
      ];
      if (progress.skippedEntries > 0)
        parts.push(`${formatCount(progress.skippedEntries)} skipped`);
      if (rate !== null) parts.push(`${Math.round(rate).toLocaleString()}/sec`);
      detail = parts.join(" · ");
    }
  }
  return {
    percent,
    label: progress ? `${Math.round(percent)}%` : "Starting",
    hasProgress: progress !== null,
    isFinalizing,
    rate,
    elapsedSeconds: elapsed,
    title,
    detail,
    elapsedText: elapsed >= 1 ? `Elapsed ${formatDuration(elapsed)}` : "Starting",
  };
}
