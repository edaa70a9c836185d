// The drive library's operations for the main window: start-up, saved scans, drive listings
// with one detection pass each, automatic scans, eject and the scan selection. Detection reads
// refs, not rendered state: passes and scans overlap across awaits.
import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useRef,
  type RefObject,
} from "react";
import { commandErrorText, interfaceErrorText, isNativeBridgeMissing } from "../../native/bridge";
import {
  chooseFolder as chooseFolderCommand,
  ejectMountedDrive,
  getCatalogueScanSummary,
  listCatalogueFolderChildren,
  listCatalogueScanSessions,
  listMountedDrives,
  cancelScan,
} from "../../native/commands";
import type { CatalogueScanSession, MountedDrive } from "../../native/records";
import { matchingDriveForPath, normalizeRootPath } from "../../state/paths";
import {
  announceScansForgotten,
  onSavedScansChanged,
  onScanHistoryCleared,
} from "../../state/scanHistoryChannel";
import { countLegacyLocalScans, markInterruptedCloudSyncs } from "../../state/scanStore";
import { readAutoIndexMountedDrives, writeShowLocalScans } from "../../state/settings";
import { takeSyncsStoppedBySignOut } from "../../state/signOutNotice";
import { IDLE_LINE, useWindowState } from "../../state/windowState";
import type { LocalScanOptions } from "../scan/scanRules";
import { useScanFlow, type OpenSavedScan } from "../scan/useScanFlow";
import type { ThumbnailJobs } from "../thumbnails/thumbnailJob";
import { useThumbnailJob } from "../thumbnails/useThumbnailJob";
import { claimedCloudSyncIds } from "../workspace/cloudSyncClaims";
import { SIGNED_OUT_SYNC_LINE } from "../workspace/signOutSyncs";
import type { CloudSyncController } from "../workspace/useCloudSyncController";
import {
  detectionPass,
  ejectRefusal,
  NO_SELECTION,
  sameMountedDriveList,
  vanishedDriveDecision,
  type ActiveScan,
  type DetectionMemory,
  type PendingScan,
  type ScanSelection,
} from "./detection";
import type { DriveLibraryState } from "./libraryState";
import { useDriveEditing, type DriveEditing } from "./useDriveEditing";
import type { DriveSortKey } from "./libraryOrder";

export const CHOOSE_LINE = "Choose a drive or folder to start a local scan.";
export const INTERRUPTED_SYNC_LINE =
  "A previous cloud sync was interrupted. Click the cloud icon to resume it.";
const AUTO_SCAN_DELAY_MS = 750;

export interface DriveLibrary extends DriveEditing {
  prepareDriveLibrary(): Promise<void>;
  loadLocalScanSessions(options?: { quiet?: boolean }): Promise<CatalogueScanSession[]>;
  refreshMountedDrives(options?: { silent?: boolean }): Promise<void>;
  mountedDrivesChanged(): void;
  ejectDrive(drive: MountedDrive): Promise<void>;
  selectDrive(drive: MountedDrive): void;
  chooseFolder(): Promise<void>;
  cancelSelection(): void;
  openScanSetup(): void;
  closeScanSetup(): void;
  startSelectedScan(): Promise<void>;
  cancelActiveScan(): Promise<void>;
  rescanDrive(session: CatalogueScanSession): Promise<void>;
  startLocalScan(
    path: string,
    options: LocalScanOptions,
    openSavedScan?: OpenSavedScan,
  ): Promise<void>;
  thumbnails: ThumbnailJobs;
  setSortKey(key: DriveSortKey): void;
  flipSortDirection(): void;
  toggleShowLocalScans(): void;
}

export const DriveLibraryContext = createContext<DriveLibrary | null>(null);

export function useDriveLibraryActions(): DriveLibrary {
  const value = useContext(DriveLibraryContext);
  if (!value) throw new Error("useDriveLibraryActions needs the main view's drive library");
  return value;
}

function errorLine(error: unknown, fallback: string): string {
  return isNativeBridgeMissing(error) ? IDLE_LINE : interfaceErrorText(error, fallback);
}

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** `detects`: only the main window notices new drives and scans them. */
export function useDriveLibrary(
  detects: boolean,
  cloudSync: RefObject<CloudSyncController | null>,
): DriveLibrary {
  const { state, dispatch, setMessage } = useWindowState();
  const sessions = useRef<CatalogueScanSession[]>([]);
  const hasLoadedSavedScans = useRef(false);
  const savedScansFailed = useRef(false);
  const drives = useRef<MountedDrive[]>([]);
  const memory = useRef<DetectionMemory>({
    knownFingerprints: null,
    suppressed: { fingerprints: new Set(), roots: new Set() },
    pendingScans: [],
  });
  const selection = useRef<ScanSelection>(NO_SELECTION);
  const autoScanning = useRef<string | null>(null);
  const hasLoadedMountedDrives = useRef(false);

  const update = useCallback(
    (patch: Partial<DriveLibraryState>) => dispatch({ type: "updateLibrary", update: () => patch }),
    [dispatch],
  );
  const setSelection = useCallback(
    (next: ScanSelection) => {
      selection.current = next;
      update({ scanSelection: next });
    },
    [update],
  );
  const setPendingScans = useCallback(
    (pendingScans: readonly PendingScan[]) => {
      memory.current = { ...memory.current, pendingScans };
      update({ pendingScans: [...pendingScans] });
    },
    [update],
  );
  // Every 500 ms pass sets it: dispatch only a change, or the window renders twice a second.
  const setHasLoadedMountedDrives = useCallback(
    (loaded: boolean) => {
      if (hasLoadedMountedDrives.current === loaded) return;
      hasLoadedMountedDrives.current = loaded;
      update({ hasLoadedMountedDrives: loaded });
    },
    [update],
  );

  const thumbnails = useThumbnailJob(detects, (scanId) => {
    const saved = sessions.current.find((session) => session.id === scanId);
    return saved?.rootPath ?? (selection.current.path || null);
  });

  // A failed listing leaves the saved scans unknown (detection decides nothing until a listing
  // succeeds, its passes retrying) and the shown list as it was.
  const loadLocalScanSessions = useCallback(
    async ({ quiet = false }: { quiet?: boolean } = {}) => {
      let loaded: CatalogueScanSession[];
      try {
        loaded = await listCatalogueScanSessions();
      } catch (error) {
        hasLoadedSavedScans.current = false;
        savedScansFailed.current = true;
        if (!quiet) setMessage(errorLine(error, "Could not load previous scans."));
        return sessions.current;
      }
      sessions.current = loaded;
      hasLoadedSavedScans.current = true;
      savedScansFailed.current = false;
      dispatch({ type: "setSavedScans", savedScans: loaded });
      update({ hasLoadedSavedScans: true });
      return loaded;
    },
    [dispatch, setMessage, update],
  );
  const retryingSavedScans = useRef(false);
  const retrySavedScans = useCallback(async () => {
    if (retryingSavedScans.current) return;
    retryingSavedScans.current = true;
    try {
      await loadLocalScanSessions({ quiet: true });
    } finally {
      retryingSavedScans.current = false;
    }
  }, [loadLocalScanSessions]);

  // The Settings window cleared the history: nothing of the old scans stays open or cached.
  useEffect(() => {
    if (!detects) return;
    return onScanHistoryCleared(() => {
      const running = thumbnails.state().activeScanId;
      if (running !== null) thumbnails.markDeleted(running);
      announceScansForgotten("all");
      selection.current = NO_SELECTION;
      dispatch({ type: "libraryCleared" });
      void loadLocalScanSessions();
    });
  }, [detects, dispatch, loadLocalScanSessions, thumbnails]);
  // Another window saved scans (a workspace pull): the library lists them without a reload.
  useEffect(
    () => onSavedScansChanged(() => void loadLocalScanSessions({ quiet: true })),
    [loadLocalScanSessions],
  );
  const scanFlow = useScanFlow({
    loadLocalScanSessions,
    mountedDrives: () => drives.current,
    selectScanPath: (path, root) =>
      setSelection({ source: "localFolder", path, root, driveFingerprint: null }),
    publishActiveScanId: (scanId) => update({ activeScanId: scanId }),
    thumbnails,
    autoCloudSync: (session) => cloudSync.current?.autoSyncAfterScan(session),
  });
  const {
    activeScanId,
    activeScanPath,
    cancellationRequested,
    startLocalScan,
    cancelActiveScan,
    rescanDrive,
  } = scanFlow;
  const isScanning = useCallback(
    () => activeScanId.current !== null || autoScanning.current !== null,
    [activeScanId],
  );
  // An automatic scan waiting out its start delay has a drive but no id yet.
  const activeScan = useCallback((): ActiveScan | null => {
    if (activeScanId.current !== null) {
      return { scanId: activeScanId.current, path: activeScanPath.current };
    }
    const waiting = memory.current.pendingScans.find(
      (scan) => scan.drive.fingerprint === autoScanning.current,
    );
    return waiting ? { scanId: null, path: waiting.drive.mountPath } : null;
  }, [activeScanId, activeScanPath]);

  const autoScanMountedDrive = useCallback(
    async (drive: MountedDrive) => {
      autoScanning.current = drive.fingerprint;
      update({ autoScanningDriveFingerprint: drive.fingerprint });
      const others = memory.current.pendingScans.filter(
        (scan) => scan.drive.fingerprint !== drive.fingerprint,
      );
      setPendingScans([...others, { drive, startedAt: Date.now() }]);
      dispatch({ type: "scanProgressCleared" });
      setMessage(`Detected ${drive.name}. Starting a local scan.`);
      try {
        await sleep(AUTO_SCAN_DELAY_MS);
        await startLocalScan(drive.mountPath, {
          openResult: false,
          preserveCurrentView: true,
          scanModeOverride: "fast",
          waitForMountedContents: true,
        });
      } finally {
        setPendingScans(
          memory.current.pendingScans.filter(
            (scan) => scan.drive.fingerprint !== drive.fingerprint,
          ),
        );
        autoScanning.current = null;
        update({ autoScanningDriveFingerprint: null });
      }
    },
    [dispatch, setMessage, setPendingScans, startLocalScan, update],
  );

  const refreshMountedDrives = useCallback(
    async ({ silent = false }: { silent?: boolean } = {}) => {
      let listed: MountedDrive[];
      try {
        listed = await listMountedDrives();
      } catch (error) {
        setHasLoadedMountedDrives(true);
        if (!silent) setMessage(errorLine(error, "Could not list mounted drives."));
        return;
      }
      if (!sameMountedDriveList(drives.current, listed)) {
        drives.current = listed;
        dispatch({ type: "setMountedDrives", mountedDrives: listed });
      }
      setHasLoadedMountedDrives(true);
      // Before the start-up's own listing no pass runs; after a failed one each pass retries it.
      if (!detects || (!hasLoadedSavedScans.current && !savedScansFailed.current)) return;
      if (savedScansFailed.current) void retrySavedScans();

      const before = memory.current.pendingScans;
      const pass = detectionPass(memory.current, drives.current, {
        sessions: hasLoadedSavedScans.current ? sessions.current : null,
        isScanning: isScanning(),
        autoIndex: readAutoIndexMountedDrives(),
        autoScanningFingerprint: autoScanning.current,
      });
      memory.current = pass.memory;
      if (pass.memory.pendingScans.length !== before.length) {
        setPendingScans(pass.memory.pendingScans);
      }
      const decision = pass.decision;
      if (decision.kind === "browseExisting" || decision.kind === "promptManualScan") {
        setMessage(decision.message);
      } else if (decision.kind === "autoScan") {
        void autoScanMountedDrive(decision.drive);
      }

      const vanished = vanishedDriveDecision(selection.current, drives.current, activeScan());
      if (!vanished) return;
      if (!vanished.selectedPathWasOnDrive) {
        setSelection({ ...selection.current, root: null });
        return;
      }
      const scanId = activeScanId.current;
      if (vanished.hadActiveScanOnDrive && scanId !== null) {
        cancellationRequested.current = true;
        void cancelScan({ scanId }).catch((error: unknown) =>
          console.warn("Could not cancel the scan of a disconnected drive.", error),
        );
      }
      setSelection(NO_SELECTION);
      dispatch({ type: "closeOpenScan" });
      if (vanished.message) setMessage(vanished.message, vanished.status ?? undefined);
      else if (vanished.status) dispatch({ type: "setStatus", status: vanished.status });
    },
    [
      activeScan,
      activeScanId,
      autoScanMountedDrive,
      cancellationRequested,
      detects,
      dispatch,
      isScanning,
      retrySavedScans,
      setHasLoadedMountedDrives,
      setMessage,
      setPendingScans,
      setSelection,
    ],
  );

  const prepareDriveLibrary = useCallback(async () => {
    let message: string | undefined;
    try {
      const loaded = await loadLocalScanSessions();
      // Uploads an ended process left running; only the main window marks them.
      // A scan another window uploads now is not interrupted.
      const marked = detects
        ? await markInterruptedCloudSyncs(loaded, await claimedCloudSyncIds())
        : loaded;
      if (marked !== loaded) {
        sessions.current = marked;
        dispatch({ type: "setSavedScans", savedScans: marked });
        setMessage(INTERRUPTED_SYNC_LINE);
      }
      if (marked.length === 0) {
        try {
          const legacy = await countLegacyLocalScans();
          if (legacy > 0) {
            setMessage(
              `${legacy} legacy local scans were found. For the fast production catalogue, rescan connected drives.`,
            );
          }
        } catch (error) {
          console.warn("Could not inspect legacy local scans.", error);
        }
      }
      await refreshMountedDrives();
      // Settings signed out while uploads ran here, stopping them, and reloaded this window.
      if (detects && takeSyncsStoppedBySignOut()) setMessage(SIGNED_OUT_SYNC_LINE);
    } catch (error) {
      message = isNativeBridgeMissing(error)
        ? IDLE_LINE
        : commandErrorText(error, "Could not prepare drive library.");
    }
    dispatch({ type: "startupFinished", message });
    performance.mark("tolvane-load-prepared");
  }, [detects, dispatch, loadLocalScanSessions, refreshMountedDrives, setMessage]);

  const mountedDrivesChanged = useCallback(
    () => setHasLoadedMountedDrives(false),
    [setHasLoadedMountedDrives],
  );

  const ejectDrive = useCallback(
    async (drive: MountedDrive) => {
      const refusal = ejectRefusal(drive, isScanning(), selection.current.path);
      if (refusal) {
        setMessage(refusal);
        return;
      }
      setMessage(`Ejecting ${drive.name}...`);
      try {
        await ejectMountedDrive({ mountPath: drive.mountPath });
        await refreshMountedDrives({ silent: true });
        setMessage(`${drive.name} ejected safely.`);
      } catch (error) {
        setMessage(commandErrorText(error, `Could not eject ${drive.name}.`));
      }
    },
    [isScanning, refreshMountedDrives, setMessage],
  );

  const selectDrive = useCallback(
    (drive: MountedDrive) => {
      if (isScanning()) return;
      const root = normalizeRootPath(drive.mountPath);
      const current = selection.current;
      if (current.source === "mountedDrive" && current.root === root) {
        setSelection(NO_SELECTION);
        setMessage("Drive selection cleared.");
        return;
      }
      const suppressed = memory.current.suppressed;
      memory.current = {
        ...memory.current,
        suppressed: {
          fingerprints: new Set(
            [...suppressed.fingerprints].filter((f) => f !== drive.fingerprint),
          ),
          roots: new Set([...suppressed.roots].filter((r) => r !== root)),
        },
      };
      setSelection({
        source: "mountedDrive",
        path: drive.mountPath,
        root,
        driveFingerprint: drive.fingerprint,
      });
      dispatch({ type: "closeOpenScan" });
      setMessage(`Selected ${drive.name}. Start scan when you are ready.`, "ready");
    },
    [dispatch, isScanning, setMessage, setSelection],
  );

  const chooseFolder = useCallback(async () => {
    let path: string | null;
    try {
      path = await chooseFolderCommand({ initialPath: selection.current.path || null });
    } catch (error) {
      setMessage(interfaceErrorText(error, "Could not choose folder."), "error");
      return;
    }
    if (path === null) return;
    const drive = matchingDriveForPath(path, drives.current);
    setSelection({
      source: "localFolder",
      path,
      root: drive ? normalizeRootPath(drive.mountPath) : null,
      driveFingerprint: null,
    });
    setMessage("Folder selected. Start scan when you are ready.");
  }, [setMessage, setSelection]);

  const cancelSelection = useCallback(() => {
    setSelection(NO_SELECTION);
    setMessage(CHOOSE_LINE, "ready");
  }, [setMessage, setSelection]);

  // A drive selected on its card stays selected: the panel is where its scan starts.
  const openScanSetup = useCallback(() => {
    dispatch({ type: "closeOpenScan" });
    update({ isScanSetupOpen: true });
    if (selection.current.source === "none") setMessage(CHOOSE_LINE);
  }, [dispatch, setMessage, update]);

  const closeScanSetup = useCallback(() => update({ isScanSetupOpen: false }), [update]);

  const startSelectedScan = useCallback(async () => {
    const current = selection.current;
    if (current.source === "none" || current.path === "") {
      setMessage("Choose a drive or folder before starting a scan.", "error");
      return;
    }
    update({ isScanSetupOpen: false });
    await startLocalScan(current.path, { openResult: false, preserveCurrentView: true });
  }, [setMessage, startLocalScan, update]);

  const setSortKey = useCallback((sortKey: DriveSortKey) => update({ sortKey }), [update]);
  const flipSortDirection = useCallback(
    () =>
      dispatch({
        type: "updateLibrary",
        update: (library) => ({ sortDirection: library.sortDirection === "asc" ? "desc" : "asc" }),
      }),
    [dispatch],
  );
  const toggleShowLocalScans = useCallback(
    () =>
      dispatch({
        type: "updateLibrary",
        update: (library) => {
          writeShowLocalScans(!library.showLocalScans);
          return { showLocalScans: !library.showLocalScans };
        },
      }),
    [dispatch],
  );

  useLibraryExtras(state.savedScans, detects && !state.isInitialLoading, update);

  // While a deletion ejects its drive, detection must not offer to scan it again.
  const suppressDrive = useCallback((drive: MountedDrive) => {
    const suppressed = memory.current.suppressed;
    memory.current = {
      ...memory.current,
      suppressed: {
        fingerprints: new Set([...suppressed.fingerprints, drive.fingerprint]),
        roots: new Set([...suppressed.roots, normalizeRootPath(drive.mountPath)]),
      },
    };
  }, []);
  const editing = useDriveEditing({
    sessions: () => sessions.current,
    drives: () => drives.current,
    suppressDrive,
    refreshMountedDrives: () => refreshMountedDrives({ silent: true }),
    loadLocalScanSessions,
    thumbnails,
    isSyncRunning: (scanId) => cloudSync.current?.isSyncRunning(scanId) ?? false,
  });

  return useMemo(
    () => ({
      ...editing,
      prepareDriveLibrary,
      loadLocalScanSessions,
      refreshMountedDrives,
      mountedDrivesChanged,
      ejectDrive,
      selectDrive,
      chooseFolder,
      cancelSelection,
      openScanSetup,
      closeScanSetup,
      startSelectedScan,
      cancelActiveScan,
      rescanDrive,
      startLocalScan,
      thumbnails,
      setSortKey,
      flipSortDirection,
      toggleShowLocalScans,
    }),
    [
      editing,
      prepareDriveLibrary,
      loadLocalScanSessions,
      refreshMountedDrives,
      mountedDrivesChanged,
      ejectDrive,
      selectDrive,
      chooseFolder,
      cancelSelection,
      openScanSetup,
      closeScanSetup,
      startSelectedScan,
      cancelActiveScan,
      rescanDrive,
      startLocalScan,
      thumbnails,
      setSortKey,
      flipSortDirection,
      toggleShowLocalScans,
    ],
  );
}

// The cards' duplicate counts, indexed bytes and folder names. They reload when the saved scans
// or their fields change, not when the same list is loaded again, and only once the start-up
// listing has answered: the command thread answers in order, and the start-up screen waits.
function useLibraryExtras(
  savedScans: readonly CatalogueScanSession[],
  ready: boolean,
  update: (patch: Partial<DriveLibraryState>) => void,
) {
  const key = useMemo(() => JSON.stringify(savedScans), [savedScans]);
  const latest = useRef(savedScans);
  latest.current = savedScans;
  useEffect(() => {
    if (!ready) return;
    let live = true;
    void (async () => {
      const duplicateGroupCounts = new Map<string, number>();
      const indexedBytes = new Map<string, number>();
      const duplicateWastedBytes = new Map<string, number>();
      const previewFolders = new Map<string, string[]>();
      for (const scan of latest.current) {
        try {
          const summary = await getCatalogueScanSummary({ scanId: scan.id });
          if (summary) {
            duplicateGroupCounts.set(scan.id, summary.duplicateSummary.duplicateGroupCount);
            indexedBytes.set(scan.id, summary.indexedBytes);
            const { duplicateWastedBytes: files, duplicateFolderWastedBytes: folders } =
              summary.duplicateSummary;
            duplicateWastedBytes.set(scan.id, files + folders);
          }
        } catch (error) {
          console.warn("Could not load duplicate summary for local scan.", error);
        }
        if (scan.previewEntries.length > 0) continue;
        try {
          const children = await listCatalogueFolderChildren({ scanId: scan.id, folderPath: "." });
          const folders = children.filter((e) => e.isDirectory).map((e) => e.fileName);
          previewFolders.set(scan.id, folders);
        } catch (error) {
          console.warn("Could not load preview entries for local scan.", error);
        }
        if (!live) return;
      }
      if (!live) return;
      update({ duplicateGroupCounts, indexedBytes, duplicateWastedBytes, previewFolders });
      performance.mark("tolvane-library-extras");
    })();
    return () => {
      live = false;
    };
  }, [key, ready, update]);
}
