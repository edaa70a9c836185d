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

export function exactDriveForPath(
  path: string,
  drives: readonly MountedDrive[],
): MountedDrive | undefined {
  const normalized = normalizeRootPath(path);
  return drives.find((drive) => normalizeRootPath(drive.mountPath) === normalized);
}

const WORKSPACE_PREFIX = "workspace://";
const DRIVE_LETTER = /^[a-z]:$/;
const DRIVE_LETTER_PATH = /^[a-z]:(\/|$)/;
const MOUNT_FOLDERS = ["/volumes/", "/mnt/", "/media/", "/run/media/"];

function segmentsAfter(normalized: string, prefix: string): number | null {
  if (!normalized.startsWith(prefix)) return null;
  const rest = normalized.slice(prefix.length);
  return rest === "" ? 0 : rest.split("/").length;
}

// The roots of whole volumes: "/", a drive letter, one folder below the macOS and /mnt mount
// folders, two below the Linux per-user ones (/media/<login>/<volume>), or a listed drive.
export function isVolumeRootPath(path: string, drives: readonly MountedDrive[] = []): boolean {
  const normalized = normalizeRootPath(path);
  if (normalized === "/" || DRIVE_LETTER.test(normalized)) return true;
  if (segmentsAfter(normalized, "/volumes/") === 1) return true;
  if (segmentsAfter(normalized, "/mnt/") === 1) return true;
  if (segmentsAfter(normalized, "/run/media/") === 2) return true;
  if (segmentsAfter(normalized, "/media/") === 2) return true;
  return exactDriveForPath(normalized, drives) !== undefined;
}

export function isLocalFilesystemPath(path: string): boolean {
  const normalized = normalizeRootPath(path);
  if (normalized.startsWith(WORKSPACE_PREFIX)) return false;
  if (MOUNT_FOLDERS.some((folder) => normalized.startsWith(folder))) return false;
  return normalized.startsWith("/") || DRIVE_LETTER_PATH.test(normalized);
}

export function isScanPathConnected(path: string, drives: readonly MountedDrive[]): boolean {
  return matchingDriveForPath(path, drives) !== undefined || isLocalFilesystemPath(path);
}

export function isWorkspaceScanSession(session: { rootPath: string }): boolean {
  return session.rootPath.startsWith(WORKSPACE_PREFIX);
}

export function isFolderScanSession(
  session: { rootPath: string },
  drives: readonly MountedDrive[] = [],
): boolean {
  return !isWorkspaceScanSession(session) && !isVolumeRootPath(session.rootPath, drives);
}

function decodeSegment(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

// "workspace://<workspace>/<drive>", both URI-encoded.
function workspaceSegments(root: string): string[] | null {
  if (!root.startsWith(WORKSPACE_PREFIX)) return null;
  return root.slice(WORKSPACE_PREFIX.length).split("/");
}

export function driveNameFromPath(root: string): string {
  const workspace = workspaceSegments(root);
  if (workspace) {
    const drive = workspace[1] ?? "";
    return drive === "" ? "Scanned Drive" : decodeSegment(drive);
  }
  const segments = root.replace(/[/\\]+$/, "").split(/[/\\]/);
  return segments[segments.length - 1] || "Scanned Drive";
}

export function driveDisplayName(session: { rootPath: string; nickname: string | null }): string {
  const nickname = session.nickname?.trim() ?? "";
  return nickname !== "" ? nickname : driveNameFromPath(session.rootPath);
}

export function drivePathDisplay(root: string): string {
  const workspace = workspaceSegments(root);
  return workspace ? decodeSegment(workspace[0] ?? "") : root;
}

export function driveTilePathDisplay(root: string): string {
  const workspace = workspaceSegments(root);
  if (workspace) return decodeSegment(workspace[0] ?? "");
  const segments = root
    .replace(/\\/g, "/")
    .replace(/\/+$/, "")
    .split("/")
    .filter((segment) => segment !== "");
  return segments.length > 0 ? segments.slice(-2).join("/") : root;
}
