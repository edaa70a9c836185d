// The top bar's (and Settings') library figures: a mounted drive's live totals beat the totals
// saved with its scan; only scans with both totals known add to used and free, and each drive adds
// once however many of its folders were scanned.
import type { CatalogueScanSession, MountedDrive } from "../../native/records";
import { matchingDriveForPath, normalizeRootPath } from "../../state/paths";

export interface LibraryStats {
  drives: number;
  usedBytes: number;
  freeBytes: number;
}

// Volume roots below the mount folders: the folder count after each prefix.
const MOUNT_ROOT_DEPTHS: readonly [string, number][] = [
  ["/volumes/", 1],
  ["/mnt/", 1],
  ["/run/media/", 2],
  ["/media/", 2],
];

// Which drive a scan that no mounted drive holds was made on. A folder of the system's own file
// system has no volume root in its path; its saved total tells that file system apart.
function unmountedDriveKey(scan: CatalogueScanSession): string {
  const normalized = normalizeRootPath(scan.rootPath);
  if (normalized.startsWith("workspace://")) return normalized;
  for (const [prefix, depth] of MOUNT_ROOT_DEPTHS) {
    if (!normalized.startsWith(prefix)) continue;
    const segments = normalized.slice(prefix.length).split("/");
    return segments.length >= depth ? prefix + segments.slice(0, depth).join("/") : normalized;
  }
  const letter = /^[a-z]:/.exec(normalized);
  if (letter) return letter[0];
  return `local:${scan.totalBytes}`;
}

export function libraryStats(
  scans: readonly CatalogueScanSession[],
  mountedDrives: readonly MountedDrive[],
): LibraryStats {
  let usedBytes = 0;
  let freeBytes = 0;
  const counted = new Set<string>();
  for (const scan of scans) {
    const drive = matchingDriveForPath(scan.rootPath, mountedDrives);
    const total = drive ? drive.totalBytes : scan.totalBytes;
    const available = drive ? drive.availableBytes : scan.availableBytes;
    if (total == null || available == null) continue;
    const key = drive ? `mounted:${normalizeRootPath(drive.mountPath)}` : unmountedDriveKey(scan);
    if (counted.has(key)) continue;
    counted.add(key);
    usedBytes += Math.max(total - available, 0);
    freeBytes += available;
  }
  return { drives: scans.length, usedBytes, freeBytes };
}
