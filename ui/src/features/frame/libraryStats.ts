// The top bar's (and Settings') library figures: a mounted drive's live totals beat the totals
// saved with its scan; only scans with both totals known add to used and free.
import type { CatalogueScanSession, MountedDrive } from "../../native/records";
import { matchingDriveForPath } from "../../state/paths";

export interface LibraryStats {
  drives: number;
  usedBytes: number;
  freeBytes: number;
}

export function libraryStats(
  scans: readonly CatalogueScanSession[],
  mountedDrives: readonly MountedDrive[],
): LibraryStats {
  let usedBytes = 0;
  let freeBytes = 0;
  for (const scan of scans) {
    const drive = matchingDriveForPath(scan.rootPath, mountedDrives);
    const total = drive ? drive.totalBytes : scan.totalBytes;
    const available = drive ? drive.availableBytes : scan.availableBytes;
    if (total == null || available == null) continue;
    usedBytes += Math.max(total - available, 0);
    freeBytes += available;
  }
  return { drives: scans.length, usedBytes, freeBytes };
}
