// Root-path helpers shared by every view that matches scans to drives. Roots compare without
// letter case and trailing separators, as the volumes of the user's drives do.
import type { MountedDrive } from "../native/records";

export function normalizeRootPath(path: string): string {
  const normalized = path.replace(/\\/g, "/").replace(/\/+$/, "").toLowerCase();
  return normalized === "" ? "/" : normalized;
}

// `root` is already normalised. The file-system root holds every absolute path.
export function isPathWithinRoot(path: string, root: string): boolean {
  const normalized = normalizeRootPath(path);
  if (root === "/") return normalized.startsWith("/");
  return normalized === root || normalized.startsWith(`${root}/`);
}

export function matchingDriveForPath(
  path: string,
  drives: readonly MountedDrive[],
): MountedDrive | undefined {
  let best: MountedDrive | undefined;
  let bestLength = -1;
  for (const drive of drives) {
    const mount = normalizeRootPath(drive.mountPath);
    if (mount.length > bestLength && isPathWithinRoot(path, mount)) {
      best = drive;
      bestLength = mount.length;
    }
  }
  return best;
}
