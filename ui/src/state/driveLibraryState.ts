// The drive library's share of the main window's state, and the shapes it holds. The library's
// logic stays in features/library, which re-exports these.
import type { MountedDrive } from "../native/records";
import { readShowLocalScans } from "./settings";

export interface PendingScan {
  drive: MountedDrive;
  startedAt: number;
}

export type ScanSelectionSource = "none" | "mountedDrive" | "localFolder";

export interface ScanSelection {
  source: ScanSelectionSource;
  path: string;
  root: string | null;
  driveFingerprint: string | null;
}

export const NO_SELECTION: ScanSelection = {
  source: "none",
  path: "",
  root: null,
  driveFingerprint: null,
};

export type DriveSortKey =
  "name" | "color" | "totalSize" | "freeSpace" | "usedSpace" | "lastScanned";
export type SortDirection = "asc" | "desc";

export interface DriveLibraryState {
  hasLoadedSavedScans: boolean;
  hasLoadedMountedDrives: boolean;
  pendingScans: PendingScan[];
  scanSelection: ScanSelection;
  /** The scan this window runs, read by detection and eject. */
  activeScanId: string | null;
  autoScanningDriveFingerprint: string | null;
  isScanSetupOpen: boolean;
  sortKey: DriveSortKey;
  sortDirection: SortDirection;
  showLocalScans: boolean;
  /** Per-scan extras, by scan id. */
  duplicateGroupCounts: ReadonlyMap<string, number>;
  indexedBytes: ReadonlyMap<string, number>;
  previewFolders: ReadonlyMap<string, string[]>;
}

export function initialDriveLibraryState(): DriveLibraryState {
  return {
    hasLoadedSavedScans: false,
    hasLoadedMountedDrives: false,
    pendingScans: [],
    scanSelection: NO_SELECTION,
    activeScanId: null,
    autoScanningDriveFingerprint: null,
    isScanSetupOpen: false,
    sortKey: "name",
    sortDirection: "asc",
    showLocalScans: readShowLocalScans(),
    duplicateGroupCounts: new Map(),
    indexedBytes: new Map(),
    previewFolders: new Map(),
  };
}
