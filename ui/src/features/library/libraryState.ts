// The drive library's share of the main window's state.
import type { DriveSortKey, SortDirection } from "./libraryOrder";
import { NO_SELECTION, type PendingScan, type ScanSelection } from "./detection";
import { readShowLocalScans } from "../../state/settings";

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
