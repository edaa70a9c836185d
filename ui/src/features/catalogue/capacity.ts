// A drive's capacity as the cards show it: the live totals of a mounted drive beat the totals
// saved with its scan; a workspace scan without totals gets a nominal drive so its card has a bar.
import type { CatalogueScanSession, MountedDrive } from "../../native/records";
import { isVolumeRootPath, isWorkspaceScanSession, matchingDriveForPath } from "../../state/paths";

export interface DriveCapacity {
  availableBytes: number;
  totalBytes: number;
  usedPercent: number;
}

export type DriveCapacityLevel = "unknown" | "full" | "low" | "healthy";

const NOMINAL_WORKSPACE_DRIVE_BYTES = 500_000_000_000;

export function driveCapacity(
  totalBytes: number | null | undefined,
  availableBytes: number | null | undefined,
): DriveCapacity | null {
  if (totalBytes == null || availableBytes == null || !(totalBytes > 0)) return null;
  const usedPercent = Math.min(
    100,
    Math.max(0, ((totalBytes - availableBytes) / totalBytes) * 100),
  );
  return { availableBytes, totalBytes, usedPercent };
}

export function driveCapacityLevel(capacity: DriveCapacity | null): DriveCapacityLevel {
  if (!capacity) return "unknown";
  const freePercent = 100 - capacity.usedPercent;
  if (freePercent <= 10) return "full";
  if (freePercent <= 25) return "low";
  return "healthy";
}

export function driveCapacityForMountedDrive(drive: MountedDrive): DriveCapacity | null {
  return driveCapacity(drive.totalBytes, drive.availableBytes);
}

export function driveCapacityForSession(
  session: CatalogueScanSession,
  drives: readonly MountedDrive[],
): DriveCapacity | null {
  const drive = matchingDriveForPath(session.rootPath, drives);
  if (drive) return driveCapacityForMountedDrive(drive);
  if (isWorkspaceScanSession(session)) {
    const saved = driveCapacity(session.totalBytes, session.availableBytes);
    if (saved) return saved;
    const total = Math.max(session.totalBytes ?? 0, NOMINAL_WORKSPACE_DRIVE_BYTES);
    return driveCapacity(total, Math.floor(total * 0.75));
  }
  if (isVolumeRootPath(session.rootPath, drives)) {
    return driveCapacity(session.totalBytes, session.availableBytes);
  }
  return null;
}
