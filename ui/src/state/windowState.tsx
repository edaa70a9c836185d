// Window-wide state of the main view (and of the Settings window, which runs the same state
// with only its own view shown): one context and reducer per window, no state library.
import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useReducer,
  type ReactNode,
} from "react";
import type { CatalogueScanSession, MountedDrive, ScanProgress } from "../native/records";
import { initialDriveLibraryState, type DriveLibraryState } from "./driveLibraryState";
import type { SyncProgress } from "./syncProgress";
import {
  STORED_SETTING_READERS,
  readSidebarWidth,
  readStoredSettings,
  readThemeMode,
  type StoredSettings,
  type ThemeMode,
} from "./settings";
import { INITIAL_THUMBNAIL_JOB, type ThumbnailJobState } from "./thumbnailJobState";

export type WindowStatus =
  "idle" | "ready" | "scanning" | "syncing" | "complete" | "stopped" | "error";
export type LibraryPage = "drives" | "driveDuplicates" | "crossDriveDuplicates";
export type LibraryFilter = "all" | "connected" | "disconnected";

export const IDLE_LINE = "Connect a drive or choose a folder.";

export interface WindowState {
  status: WindowStatus;
  message: string;
  isInitialLoading: boolean;
  isOnline: boolean;
  themeMode: ThemeMode;
  settings: StoredSettings;
  sidebarWidth: number;
  isResizingSidebar: boolean;
  libraryPage: LibraryPage;
  libraryFilter: LibraryFilter;
  openScanId: string | null;
  savedScans: CatalogueScanSession[];
  mountedDrives: MountedDrive[];
  library: DriveLibraryState;
  /** The running or last scan's latest progress, kept for display until the next scan. */
  scanProgress: ScanProgress | null;
  scanStartedAt: number | null;
  /** The path the running or last scan walks. */
  scanPath: string | null;
  thumbnailJob: ThumbnailJobState;
  cloudSync: CloudSyncView;
  /** Copies of the open scan chosen for the Trash: they stay while its tabs change. */
  duplicateTrash: DuplicateTrashSelection;
}

/** The window's uploads as the views show them. */
export interface CloudSyncView {
  /** Scans whose sync runs in this window, in start order. */
  activeIds: readonly string[];
  pausedIds: readonly string[];
  /** Scans whose sync runs in another window. */
  otherWindowIds: readonly string[];
  progress: SyncProgress | null;
}

export const NO_CLOUD_SYNC: CloudSyncView = {
  activeIds: [],
  pausedIds: [],
  otherWindowIds: [],
  progress: null,
};

export interface DuplicateTrashSelection {
  scanId: string | null;
  paths: readonly string[];
}

export type WindowAction =
  | { type: "setMessage"; text: string; status?: WindowStatus }
  | { type: "setStatus"; status: WindowStatus }
  | { type: "closeOpenScan" }
  /** The browser shows a saved scan on the drives page. */
  | { type: "scanOpened"; scanId: string }
  | {
      type: "startupFinished";
      savedScans?: CatalogueScanSession[];
      mountedDrives?: MountedDrive[];
      message?: string;
    }
  | { type: "setOnline"; isOnline: boolean }
  | { type: "setThemeMode"; themeMode: ThemeMode }
  | { type: "setSettings"; settings: Partial<StoredSettings> }
  | { type: "setSidebarWidth"; width: number }
  | { type: "setResizingSidebar"; isResizing: boolean }
  | { type: "showLibrary"; page: LibraryPage; filter: LibraryFilter }
  | { type: "setSavedScans"; savedScans: CatalogueScanSession[] }
  /** The open scan and page are reset; the saved scans are read back afterwards. */
  | { type: "libraryCleared" }
  | { type: "setMountedDrives"; mountedDrives: MountedDrive[] }
  | { type: "updateLibrary"; update: (library: DriveLibraryState) => Partial<DriveLibraryState> }
  | { type: "scanStarted"; path: string; startedAt: number }
  | { type: "setScanProgress"; progress: ScanProgress }
  | { type: "setThumbnailJob"; job: ThumbnailJobState }
  | { type: "updateCloudSync"; update: Partial<CloudSyncView> }
  | {
      type: "updateDuplicateTrash";
      scanId: string;
      update: (paths: readonly string[]) => readonly string[];
    };

export function initialWindowState(): WindowState {
  return {
    status: "idle",
    message: IDLE_LINE,
    isInitialLoading: true,
    isOnline: navigator.onLine,
    themeMode: readThemeMode(),
    settings: readStoredSettings(),
    sidebarWidth: readSidebarWidth(),
    isResizingSidebar: false,
    libraryPage: "drives",
    libraryFilter: "all",
    openScanId: null,
    savedScans: [],
    mountedDrives: [],
    library: initialDriveLibraryState(),
    scanProgress: null,
    scanStartedAt: null,
    scanPath: null,
    thumbnailJob: INITIAL_THUMBNAIL_JOB,
    cloudSync: NO_CLOUD_SYNC,
    duplicateTrash: NO_TRASH_SELECTION,
  };
}

const NO_TRASH_SELECTION: DuplicateTrashSelection = { scanId: null, paths: [] };

/** The scan's chosen copies; none while the selection belongs to another scan. */
export const duplicateTrashPaths = (selection: DuplicateTrashSelection, scanId: string) =>
  selection.scanId === scanId ? selection.paths : NO_TRASH_SELECTION.paths;

export function windowReducer(state: WindowState, action: WindowAction): WindowState {
  switch (action.type) {
    case "setMessage":
      return { ...state, message: action.text, status: action.status ?? state.status };
    case "setStatus":
      return { ...state, status: action.status };
    case "closeOpenScan":
      return { ...state, openScanId: null };
    case "scanOpened":
      return {
        ...state,
        openScanId: action.scanId,
        libraryPage: "drives",
        // Emptied when another scan is opened.
        duplicateTrash:
          state.duplicateTrash.scanId === action.scanId ? state.duplicateTrash : NO_TRASH_SELECTION,
      };
    case "updateDuplicateTrash":
      return {
        ...state,
        duplicateTrash: {
          scanId: action.scanId,
          paths: action.update(duplicateTrashPaths(state.duplicateTrash, action.scanId)),
        },
      };
    case "startupFinished":
      return {
        ...state,
        savedScans: action.savedScans ?? state.savedScans,
        mountedDrives: action.mountedDrives ?? state.mountedDrives,
        message: action.message ?? state.message,
        libraryPage: "drives",
        libraryFilter: "all",
        openScanId: null,
        isInitialLoading: false,
      };
    case "setOnline":
      return { ...state, isOnline: action.isOnline };
    case "setThemeMode":
      return { ...state, themeMode: action.themeMode };
    case "setSettings":
      return { ...state, settings: { ...state.settings, ...action.settings } };
    case "setSidebarWidth":
      return { ...state, sidebarWidth: action.width };
    case "setResizingSidebar":
      return { ...state, isResizingSidebar: action.isResizing };
    case "showLibrary":
      return { ...state, libraryPage: action.page, libraryFilter: action.filter, openScanId: null };
    case "setSavedScans":
      return { ...state, savedScans: action.savedScans };
    case "libraryCleared":
      return {
        ...state,
        libraryPage: "drives",
        libraryFilter: "all",
        openScanId: null,
        duplicateTrash: NO_TRASH_SELECTION,
      };
    case "setMountedDrives":
      return { ...state, mountedDrives: action.mountedDrives };
    case "updateLibrary":
      return { ...state, library: { ...state.library, ...action.update(state.library) } };
    case "scanStarted":
      return {
        ...state,
        scanProgress: null,
        scanStartedAt: action.startedAt,
        cloudSync: { ...state.cloudSync, progress: null },
        scanPath: action.path,
      };
    case "setScanProgress":
      return { ...state, scanProgress: action.progress };
    case "setThumbnailJob":
      return { ...state, thumbnailJob: action.job };
    case "updateCloudSync":
      return { ...state, cloudSync: { ...state.cloudSync, ...action.update } };
  }
}

interface WindowStateContextValue {
  state: WindowState;
  dispatch: (action: WindowAction) => void;
  setMessage: (text: string, status?: WindowStatus) => void;
  /** Stores a setting at once and shows it in this window; other windows learn of it by event. */
  storeSetting: <Name extends keyof StoredSettings>(
    name: Name,
    value: StoredSettings[Name],
  ) => void;
}

const WindowStateContext = createContext<WindowStateContextValue | null>(null);

export function WindowStateProvider({
  children,
  onStateChange,
}: {
  children: ReactNode;
  /** Told every new state; the automation bundle publishes it to the end-to-end tests. */
  onStateChange?: (state: WindowState) => void;
}) {
  const [state, dispatch] = useReducer(windowReducer, undefined, initialWindowState);
  const setMessage = useCallback(
    (text: string, status?: WindowStatus) => dispatch({ type: "setMessage", text, status }),
    [],
  );
  const storeSetting = useCallback(
    <Name extends keyof StoredSettings>(name: Name, value: StoredSettings[Name]) => {
      STORED_SETTING_READERS[name].write(value);
      dispatch({ type: "setSettings", settings: { [name]: value } });
    },
    [],
  );
  useEffect(() => {
    onStateChange?.(state);
  }, [state, onStateChange]);
  const value = useMemo(
    () => ({ state, dispatch, setMessage, storeSetting }),
    [state, setMessage, storeSetting],
  );
  return <WindowStateContext.Provider value={value}>{children}</WindowStateContext.Provider>;
}

export function useWindowState(): WindowStateContextValue {
  const value = useContext(WindowStateContext);
  if (!value) throw new Error("useWindowState needs a WindowStateProvider");
  return value;
}
