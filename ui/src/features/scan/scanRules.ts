// The fixed rules of one scan: which mode it runs in, when a fresh mount still looks empty, how
// each way it can end reads to the user, and the console timing lines.
import { commandErrorText } from "../../native/bridge";
import type { ScanError } from "../../native/records";
import { isPathWithinRoot, normalizeRootPath } from "../../state/paths";
import type { ScanMode } from "../../state/settings";
import type { WindowStatus } from "../../state/windowState";
import type { MainPanelTab } from "../browser/catalogueBrowser";

/** "complete" is reachable only through an override. */
export type EffectiveScanMode = ScanMode | "complete";

export interface LocalScanOptions {
  /** Open the saved scan in the browser when done. */
  openResult?: boolean;
  /** Keep what the window shows while scanning. */
  preserveCurrentView?: boolean;
  scanModeOverride?: EffectiveScanMode;
  /** Retry while a freshly mounted drive looks empty. */
  waitForMountedContents?: boolean;
  initialTab?: MainPanelTab;
}

export const DUPLICATE_RESCAN_OPTIONS: LocalScanOptions = {
  initialTab: "duplicates",
  openResult: true,
  preserveCurrentView: true,
  scanModeOverride: "metadataOnly",
  waitForMountedContents: true,
};

export const MOUNT_ATTEMPTS = 20;
export const MOUNT_RETRY_MS = 500;

export function effectiveScanMode(options: LocalScanOptions, setting: ScanMode): EffectiveScanMode {
  return options.scanModeOverride ?? setting;
}

export function thumbnailResourceModeForScanMode(
  mode: EffectiveScanMode,
): "background" | "complete" | null {
  if (mode === "fast") return "background";
  if (mode === "complete") return "complete";
  return null;
}

export const MACOS_BLOCKED_TEXT =
  "The system blocked access to this drive. Select the drive with the folder picker, or check that your account can read it.";

export function scanReadFailureMessage(errors: readonly ScanError[]): string {
  const first = errors[0];
  if (!first) return "No files or folders were found beyond the drive root.";
  if (first.message.toLowerCase().includes("operation not permitted")) return MACOS_BLOCKED_TEXT;
  return first.path ? `${first.path}: ${first.message}` : first.message;
}

// Where removable drives are mounted; a listed drive's own mount path counts as well.
const DRIVE_MOUNT_FOLDERS = ["/volumes", "/media", "/run/media", "/mnt"];
const GONE_TEXTS = ["does not exist", "no such file or directory", "not found"];

const holdsPath = (roots: readonly string[], path: string) =>
  roots.some((root) => root !== "/" && isPathWithinRoot(path, root));

/**
 * `driveRoots` are the drives listed when the scan began, `mountedRoots` those listed once it
 * failed: a path gone while its drive is still there is a folder moved away, not a disconnection.
 */
export function isDisconnectedScanError(
  path: string,
  errorText: string,
  driveRoots: readonly string[] = [],
  mountedRoots: readonly string[] = [],
): boolean {
  const onDrive = holdsPath([...DRIVE_MOUNT_FOLDERS, ...driveRoots.map(normalizeRootPath)], path);
  if (!onDrive || holdsPath(mountedRoots.map(normalizeRootPath), path)) return false;
  const text = errorText.toLowerCase();
  return GONE_TEXTS.some((gone) => text.includes(gone));
}

export type ScanFailureKind = "cancelledBeforeSave" | "disconnectedBeforeSave" | "failed";

export interface ScanFailure {
  kind: ScanFailureKind;
  status: WindowStatus;
  /** The sync status to store, when the class stores one. */
  syncStatus: string | null;
  clearsView: boolean;
  message: string;
}

export const CANCELLED_BEFORE_SAVE = "Scan stopped before saving a new catalogue.";
export const DISCONNECTED_BEFORE_SAVE =
  "Drive disconnected. Scan stopped before saving a new catalogue.";

export function classifyScanFailure(
  error: unknown,
  path: string,
  cancellationRequested: boolean,
  driveRoots: readonly string[] = [],
  mountedRoots: readonly string[] = [],
): ScanFailure {
  if (cancellationRequested) {
    return {
      kind: "cancelledBeforeSave",
      status: "stopped",
      syncStatus: null,
      clearsView: true,
      message: CANCELLED_BEFORE_SAVE,
    };
  }
  const text = commandErrorText(error, "Scan failed.");
  if (isDisconnectedScanError(path, text, driveRoots, mountedRoots)) {
    return {
      kind: "disconnectedBeforeSave",
      status: "stopped",
      syncStatus: null,
      clearsView: true,
      message: DISCONNECTED_BEFORE_SAVE,
    };
  }
  return {
    kind: "failed",
    status: "error",
    syncStatus: "failed",
    clearsView: false,
    message: text,
  };
}

export function scanSavedMessage(
  openResult: boolean,
  session: { rootPath: string; entries: number; skippedEntries: number },
  driveName: string,
): string {
  if (!openResult) return `${driveName} scanned and added to the dashboard.`;
  const skipped =
    session.skippedEntries > 0
      ? ` Skipped ${session.skippedEntries.toLocaleString()} inaccessible entries.`
      : "";
  return `Scan saved locally with ${session.entries.toLocaleString()} metadata entries.${skipped} Use Sync to Cloud when you want this available in the dashboard or mobile app.`;
}
