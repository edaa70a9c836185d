// The download's progress as the dialog shows it.
import { formatBytes } from "../../ui/format";

/** The bar's width while the size is unknown. */
export const UNKNOWN_SIZE_BAR_PERCENT = 18;

export interface UpdateProgress {
  percent: number | null;
  line: string;
  barPercent: number;
}

export function updateProgress(downloadedBytes: number, contentLength?: number): UpdateProgress {
  const percent =
    downloadedBytes > 0 && contentLength
      ? Math.min(100, Math.round((downloadedBytes / contentLength) * 100))
      : null;
  let line = "Preparing download...";
  if (percent !== null) line = `${percent}% downloaded`;
  else if (downloadedBytes > 0) line = `${formatBytes(downloadedBytes)} downloaded`;
  return { percent, line, barPercent: percent ?? UNKNOWN_SIZE_BAR_PERCENT };
}
