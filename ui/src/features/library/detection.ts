// One pass of drive detection as pure steps: whether the listing changed, which suppressions
// still apply, which drive is new, and what to do about it. The hook applies the outcome.
import type { CatalogueScanSession, MountedDrive } from "../../native/records";
import { isPathWithinRoot, normalizeRootPath } from "../../state/paths";
import type { PendingScan, ScanSelection } from "../../state/driveLibraryState";

export {
  NO_SELECTION,
  type PendingScan,
  type ScanSelection,
  type ScanSelectionSource,
} from "../../state/driveLibraryState";

export interface SuppressedDrives {
  fingerprints: ReadonlySet<string>;
  roots: ReadonlySet<string>;
}

function sameTexts(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((text, index) => text === b[index]);
}

export function sameMountedDriveList(a: readonly MountedDrive[], b: readonly MountedDrive[]) {
  return (
    a.length === b.length &&
    a.every((drive, index) => {
      const other = b[index];
      return (
        other !== undefined &&
        drive.name === other.name &&
        drive.mountPath === other.mountPath &&
        drive.fingerprint === other.fingerprint &&
        drive.isRemovable === other.isRemovable &&
        drive.totalBytes === other.totalBytes &&
        drive.availableBytes === other.availableBytes &&
        sameTexts(drive.detectionNotes, other.detectionNotes)
      );
    })
  );
}

export function pruneSuppressedDrives(
  suppressed: SuppressedDrives,
  drives: readonly MountedDrive[],
): SuppressedDrives {
  const fingerprints = new Set(drives.map((drive) => drive.fingerprint));
  const roots = new Set(drives.map((drive) => normalizeRootPath(drive.mountPath)));
  return {
    fingerprints: new Set([...suppressed.fingerprints].filter((f) => fingerprints.has(f))),
    roots: new Set([...suppressed.roots].filter((root) => roots.has(root))),
  };
}

function isSuppressed(drive: MountedDrive, suppressed: SuppressedDrives): boolean {
  return (
    suppressed.fingerprints.has(drive.fingerprint) ||
    suppressed.roots.has(normalizeRootPath(drive.mountPath))
  );
}

export function hasSavedScanOnDrive(
  drive: MountedDrive,
  sessions: readonly CatalogueScanSession[],
): boolean {
  const root = normalizeRootPath(drive.mountPath);
  return sessions.some((session) => isPathWithinRoot(session.rootPath, root));
}

/** `previous` is null on the first pass with the saved scans loaded. */
export function findNewMountedDrive(
  drives: readonly MountedDrive[],
  previous: ReadonlySet<string> | null,
  suppressed: SuppressedDrives,
  sessions: readonly CatalogueScanSession[],
): MountedDrive | undefined {
  return drives.find((drive) => {
    if (isSuppressed(drive, suppressed)) return false;
    if (previous) return !previous.has(drive.fingerprint);
    return !hasSavedScanOnDrive(drive, sessions);
  });
}

export type AutoIndexDecision =
  | { kind: "none" }
  | { kind: "browseExisting"; drive: MountedDrive; message: string }
  | { kind: "autoScan"; drive: MountedDrive }
  | { kind: "promptManualScan"; drive: MountedDrive; message: string };

export interface AutoIndexContext {
  sessions: readonly CatalogueScanSession[];
  isScanning: boolean;
  autoIndex: boolean;
  autoScanningFingerprint: string | null;
}

export function autoIndexDecision(
  drive: MountedDrive | undefined,
  context: AutoIndexContext,
): AutoIndexDecision {
  if (!drive) return { kind: "none" };
  if (hasSavedScanOnDrive(drive, context.sessions)) {
    return {
      kind: "browseExisting",
      drive,
      message: `Detected ${drive.name}. Existing catalogue is ready to browse.`,
    };
  }
  if (context.isScanning) return { kind: "none" };
  if (context.autoIndex && context.autoScanningFingerprint !== drive.fingerprint) {
    return { kind: "autoScan", drive };
  }
  return {
    kind: "promptManualScan",
    drive,
    message: `Detected ${drive.name}. Auto-indexing is off; select it when you are ready.`,
  };
}

export interface DetectionMemory {
  knownFingerprints: ReadonlySet<string> | null;
  suppressed: SuppressedDrives;
  pendingScans: readonly PendingScan[];
}

/** Steps 3 to 5 of a pass, run once the saved scans have been loaded. */
export function detectionPass(
  memory: DetectionMemory,
  drives: readonly MountedDrive[],
  context: AutoIndexContext,
): { memory: DetectionMemory; decision: AutoIndexDecision } {
  const fingerprints = new Set(drives.map((drive) => drive.fingerprint));
  const suppressed = pruneSuppressedDrives(memory.suppressed, drives);
  const pendingScans = memory.pendingScans.filter((scan) =>
    fingerprints.has(scan.drive.fingerprint),
  );
  const found = findNewMountedDrive(drives, memory.knownFingerprints, suppressed, context.sessions);
  return {
    memory: { knownFingerprints: fingerprints, suppressed, pendingScans },
    decision: autoIndexDecision(found, context),
  };
}

export interface VanishedDriveDecision {
  kind: "clearSelectedDrive";
  selectedPathWasOnDrive: boolean;
  hadActiveScanOnDrive: boolean;
  /** Only when the selected path was on the drive. */
  status: "stopped" | "complete" | null;
  message: string | null;
}

export const DRIVE_DISCONNECTED_LINE =
  "Drive disconnected. Scan stopped before saving a new catalogue.";

export function vanishedDriveDecision(
  selection: ScanSelection,
  drives: readonly MountedDrive[],
  isScanning: boolean,
  activeScanId: string | null,
): VanishedDriveDecision | null {
  const root = selection.root;
  if (root === null) return null;
  if (drives.some((drive) => normalizeRootPath(drive.mountPath) === root)) return null;
  const selectedPathWasOnDrive = isPathWithinRoot(selection.path, root);
  const hadActiveScanOnDrive = selectedPathWasOnDrive && isScanning && activeScanId !== null;
  return {
    kind: "clearSelectedDrive",
    selectedPathWasOnDrive,
    hadActiveScanOnDrive,
    status: selectedPathWasOnDrive ? (hadActiveScanOnDrive ? "stopped" : "complete") : null,
    message: hadActiveScanOnDrive ? DRIVE_DISCONNECTED_LINE : null,
  };
}

export const EJECT_DURING_SCAN_LINE = "Stop the active scan before ejecting this drive.";

/** The refusal shown instead of ejecting, or null when the drive may be ejected. */
export function ejectRefusal(
  drive: MountedDrive,
  isScanning: boolean,
  selectedPath: string,
): string | null {
  if (!isScanning || selectedPath === "") return null;
  return isPathWithinRoot(selectedPath, normalizeRootPath(drive.mountPath))
    ? EJECT_DURING_SCAN_LINE
    : null;
}
