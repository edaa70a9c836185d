// The uploads of one window: starting them from the cloud buttons, sync-all and the scan flow,
// pausing them (by the user, or while a scan or a preview job runs), the status line and the
// status-bar glyph. Made by the main view; the views reach it through a context.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef } from "react";
import { getCatalogueScanSummary, setMenubarSyncState } from "../../native/commands";
import { driveDetailsOf, type CatalogueScanSession } from "../../native/records";
import { isWorkspaceScanSession } from "../../state/paths";
import { takeSyncsStoppedBySignOut } from "../../state/signOutNotice";
import { readLocalScanResult, updateLocalScanSyncStatus } from "../../state/scanStore";
import {
  readCloudThumbnails,
  readDeviceId,
  readWorkspaceAddedScanIds,
  writeWorkspaceAddedScanIds,
} from "../../state/settings";
import { useWindowState, type CloudSyncView, type WindowStatus } from "../../state/windowState";
import type { WindowMode } from "../../native/windowMode";
import { fullScanResultRuns } from "../catalogue/fullScanResult";
import { keptFullScanResult } from "../catalogue/scanCaches";
import { folderGroupCache } from "../catalogue/folderGroupCache";
import { folderGroupsInWorker } from "../catalogue/folderGroupsWorker";
import { isThumbnailJobRunning } from "../thumbnails/thumbnailJob";
import {
  cloudErrorDetail,
  cloudSyncErrorMessage,
  logCloudSync,
  SESSION_EXPIRED_MESSAGE,
  UploadCancelledError,
} from "./cloudErrors";
import type { CloudSourceEntry } from "./cloudRecords";
import {
  CancelledAfterCompleteError,
  runCloudSync,
  type CloudSyncResult,
  type CloudSyncSource,
} from "./cloudSync";
import {
  CLAIM_REFUSED,
  claimedCloudSyncIds,
  onCloudSyncAbort,
  onCloudSyncClaims,
  withCloudSyncClaim,
} from "./cloudSyncClaims";
import { CloudSyncRuns } from "./cloudSyncRuns";
import { NO_CLOUD_TOKEN_MESSAGE } from "./cloudToken";
import { useSignIn } from "./signIn";
import { SIGNED_OUT_SYNC_LINE } from "./signOutSyncs";
import {
  ALL_SCANS_SYNCING_TEXT,
  cancelledSyncMessage,
  NO_LOCAL_SCAN_RESULT_TEXT,
  OFFLINE_BEFORE_SYNC_ALL_TEXT,
  OFFLINE_BEFORE_SYNC_TEXT,
  OFFLINE_TO_SYNC_TEXT,
  pausedSyncDetail,
  pausedSyncMessage,
  pauseRequestedMessage,
  preparingSyncDetail,
  RESUMING_SYNC_TEXT,
  SIGN_IN_BEFORE_SYNC_ALL_TEXT,
  SIGN_IN_BEFORE_SYNC_TEXT,
  SIGN_IN_TO_SYNC_TEXT,
  syncAllResultMessage,
  syncProgressMessage,
  syncResultSummary,
  syncStartedMessage,
  syncSucceededMessage,
  type CloudSyncPauseReason,
  type SyncAllOutcome,
  type SyncProgress,
  type WorkspaceDestination,
} from "./syncMessages";

export interface CloudSyncOptionsGiven {
  /** Absent or null: the user's own cloud. */
  destination?: WorkspaceDestination | null;
  /** Absent: the cloud thumbnails setting. */
  syncThumbnails?: boolean;
}

export interface CloudSyncController {
  isSignedIn(): boolean;
  /** Opens Settings, where the user signs in. */
  openSettings(): void;
  // These four read the runs as they stand and keep their identity: a view that shows their
  // answers re-renders on the window state's cloudSync, which changes with the runs.
  /** Runs here or in another window. */
  isSyncRunning(scanId: string): boolean;
  isRunningHere(scanId: string): boolean;
  isPaused(scanId: string): boolean;
  isCloudSyncPausedByLocalWorkOnly(scanId: string): boolean;
  /** Answers the status the sync ended with; null when it was refused before it began. */
  handleSyncToCloud(
    session: CatalogueScanSession,
    options?: CloudSyncOptionsGiven,
  ): Promise<string | null>;
  handleToggleCloudSync(session: CatalogueScanSession): void;
  handleToggleCloudSyncPause(scanId: string): void;
  pauseCloudSync(scanId: string, reason?: CloudSyncPauseReason): void;
  resumeCloudSync(scanId: string, reason?: CloudSyncPauseReason): void;
  handleSyncAllPendingScans(): Promise<void>;
  /** The scan flow's upload of a scan just saved; not awaited. */
  autoSyncAfterScan(session: CatalogueScanSession): void;
}

export interface CloudSyncHost {
  loadLocalScanSessions(): Promise<CatalogueScanSession[]>;
  /** Opens the Settings window, showing `message` first when given. */
  openSettings(message?: string): void;
}

export const CloudSyncContext = createContext<CloudSyncController | null>(null);

export function useCloudSync(): CloudSyncController {
  const controller = useContext(CloudSyncContext);
  if (!controller) throw new Error("useCloudSync needs the main view's cloud sync controller");
  return controller;
}

const nextFrame = () => new Promise((resolve) => requestAnimationFrame(resolve));

/** A saved scan's entries for the upload: kept or stored text, else the catalogue's pages. */
async function localScanSource(session: CatalogueScanSession): Promise<CloudSyncSource | null> {
  const scanId = session.id;
  if (keptFullScanResult(scanId) === undefined) {
    const stored = await readLocalScanResult(scanId).catch(() => null);
    if (!stored) {
      const summary = await getCatalogueScanSummary({ scanId }).catch(() => null);
      if (!summary) return null;
    }
  }
  return {
    rootPath: session.rootPath,
    rootTotalBytes: session.totalBytes,
    rootAvailableBytes: session.availableBytes,
    async *runs() {
      for await (const run of fullScanResultRuns(scanId)) {
        yield JSON.parse(`[${run}]`) as CloudSourceEntry[];
      }
    },
    async folderGroups() {
      const cached = folderGroupCache.get(scanId);
      if (cached) return cached;
      const computed = (await folderGroupsInWorker(() => fullScanResultRuns(scanId))) ?? [];
      folderGroupCache.set(scanId, computed);
      return computed;
    },
  };
}

export function useCloudSyncController(
  mode: Exclude<WindowMode, "menubar">,
  host: CloudSyncHost,
): CloudSyncController {
  const { state, dispatch, setMessage } = useWindowState();
  const signIn = useSignIn();
  const latest = useRef({
    signIn,
    host,
    isOnline: state.isOnline,
    savedScans: state.savedScans,
    status: state.status,
  });
  latest.current = {
    signIn,
    host,
    isOnline: state.isOnline,
    savedScans: state.savedScans,
    status: state.status,
  };
  const otherWindows = useRef(new Set<string>());

  const updateView = useCallback(
    (update: Partial<CloudSyncView>) => dispatch({ type: "updateCloudSync", update }),
    [dispatch],
  );
  const runsRef = useRef<CloudSyncRuns | null>(null);
  if (runsRef.current === null) {
    runsRef.current = new CloudSyncRuns(() => {
      const runs = runsRef.current!;
      updateView({ activeIds: runs.runningIds(), pausedIds: runs.pausedIds() });
    });
  }
  const runs = runsRef.current;

  // The last progress a sync set: a scan's start clears the shown one while syncs still run,
  // and the pause it asks for must still show why the sync waits.
  const lastProgress = useRef<SyncProgress | null>(null);
  const setProgress = useCallback(
    (progress: SyncProgress | null) => {
      lastProgress.current = progress;
      updateView({ progress });
    },
    [updateView],
  );
  const progressRef = useRef<SyncProgress | null>(null);
  progressRef.current = state.cloudSync.progress;
  const setProgressDetail = useCallback(
    (detail: string) => {
      const current =
        progressRef.current ?? (runs.runningIds().length > 0 ? lastProgress.current : null);
      if (current) setProgress({ ...current, detail });
    },
    [runs, setProgress],
  );
  const refresh = useCallback(() => latest.current.host.loadLocalScanSessions(), []);
  const recordStatus = useCallback(
    async (scanId: string, syncStatus: string) => {
      try {
        await updateLocalScanSyncStatus({ scanId, syncStatus });
      } catch (error) {
        logCloudSync("Could not record the sync status", {
          scanId,
          syncStatus,
          error: String(error),
        });
      }
      await refresh();
    },
    [refresh],
  );

  const pauseCloudSync = useCallback(
    (scanId: string, reason: CloudSyncPauseReason = "user") => {
      if (!runs.pause(scanId, reason)) return;
      if (reason === "user") void recordStatus(scanId, "paused");
      setProgressDetail(pausedSyncDetail(reason === "local-work"));
      setMessage(pauseRequestedMessage(reason));
    },
    [runs, recordStatus, setProgressDetail, setMessage],
  );

  const resumeCloudSync = useCallback(
    (scanId: string, reason: CloudSyncPauseReason = "user") => {
      const outcome = runs.resume(scanId, reason);
      if (outcome === "not-held") return;
      if (reason === "user") void recordStatus(scanId, "syncing");
      if (outcome === "released") setMessage(RESUMING_SYNC_TEXT);
    },
    [runs, recordStatus, setMessage],
  );

  const handleToggleCloudSyncPause = useCallback(
    (scanId: string) => {
      if (!runs.isRunning(scanId)) return;
      if (runs.isPaused(scanId) && runs.isPausedByLocalWorkOnly(scanId) === false) {
        // Held by the user (perhaps with local work too): the user's hold goes.
        resumeCloudSync(scanId, "user");
      } else pauseCloudSync(scanId, "user");
    },
    [runs, pauseCloudSync, resumeCloudSync],
  );

  const syncLocalScan = useCallback(
    async (
      session: CatalogueScanSession,
      source: CloudSyncSource,
      options: CloudSyncOptionsGiven & { initialAuthToken?: string | null },
    ): Promise<CloudSyncResult> => {
      const scanId = session.id;
      let first = options.initialAuthToken ?? (await latest.current.signIn.getToken());
      if (!first) throw new Error(NO_CLOUD_TOKEN_MESSAGE);
      const destination = options.destination ?? null;
      await updateLocalScanSyncStatus({ scanId, syncStatus: "syncing" });
      await refresh();
      setProgress({
        stage: "metadata",
        detail: preparingSyncDetail(destination),
        total: session.entries,
        uploaded: 0,
      });
      // A new sync leaves an earlier failure's headline behind; other work keeps its own.
      setMessage(
        syncStartedMessage(destination),
        latest.current.status === "error" ? "ready" : undefined,
      );
      await nextFrame();
      await nextFrame();
      const controller = runs.abortController(scanId);
      const result = await runCloudSync({
        source,
        getToken: async () => {
          const given = first;
          first = null;
          return given ?? latest.current.signIn.getToken();
        },
        syncThumbnails: options.syncThumbnails ?? readCloudThumbnails(),
        driveDetails: driveDetailsOf(session),
        onProgress: (progress) => {
          setProgress(progress);
          setMessage(syncProgressMessage(progress));
        },
        signal: controller.signal,
        localScanId: scanId,
        pauseController: runs.pauseController(scanId, (localWork) => {
          setProgressDetail(pausedSyncDetail(localWork));
          setMessage(pausedSyncMessage(localWork));
        }),
        destination,
        deviceId: readDeviceId(),
      });
      await updateLocalScanSyncStatus({
        scanId,
        syncStatus: "synced",
        cloudDriveId: result.driveId,
        cloudScanId: result.scanId,
        cloudSyncedAt: new Date().toISOString(),
      });
      if (destination) {
        const added = readWorkspaceAddedScanIds();
        if (!added.includes(scanId)) writeWorkspaceAddedScanIds([...added, scanId]);
      }
      await refresh();
      return result;
    },
    [runs, refresh, setProgress, setProgressDetail, setMessage],
  );

  // A session the service no longer takes is cleared, so that Sign in is offered again.
  const endSessionIfExpired = useCallback((message: string) => {
    if (message === SESSION_EXPIRED_MESSAGE) latest.current.signIn.endExpiredSession();
    return message;
  }, []);

  // The sync's own steps, answering how it ended and the message shown; null when refused.
  const syncToCloud = useCallback(
    async (
      session: CatalogueScanSession,
      options: CloudSyncOptionsGiven = {},
    ): Promise<SyncAllOutcome | typeof CLAIM_REFUSED> => {
      // A failure asks for attention, unless a scan holds the headline: its end sets the next.
      const failed = (): WindowStatus | undefined =>
        latest.current.status === "scanning" ? undefined : "error";
      const refused = (message: string, status?: WindowStatus): SyncAllOutcome => {
        setMessage(message, status);
        return { status: null, message };
      };
      const { signIn: auth, isOnline } = latest.current;
      if (!auth.isSignedIn) return refused(SIGN_IN_BEFORE_SYNC_TEXT);
      if (!isOnline) return refused(OFFLINE_BEFORE_SYNC_TEXT);
      let token: string | null;
      try {
        token = await auth.getToken();
      } catch (error) {
        logCloudSync(`Cloud sign-in token failed: ${cloudErrorDetail(error)}`);
        return refused(endSessionIfExpired(cloudSyncErrorMessage(error)), failed());
      }
      if (!token) return refused(endSessionIfExpired(SESSION_EXPIRED_MESSAGE));
      const scanId = session.id;
      return withCloudSyncClaim(
        scanId,
        async (): Promise<SyncAllOutcome | typeof CLAIM_REFUSED> => {
          if (!runs.begin(scanId)) return CLAIM_REFUSED;
          try {
            const source = await localScanSource(session);
            if (!source) return refused(NO_LOCAL_SCAN_RESULT_TEXT);
            try {
              const result = await syncLocalScan(session, source, {
                ...options,
                initialAuthToken: token,
              });
              setProgress(null);
              const message = syncSucceededMessage(
                syncResultSummary(result.entryCount, result.duplicates.summary),
                options.destination,
              );
              setMessage(message);
              return { status: "synced", message };
            } catch (error) {
              setProgress(null);
              const cancelled = error instanceof UploadCancelledError;
              const status = cancelled ? "cancelled" : "failed";
              const message = cancelled
                ? cancelledSyncMessage(error instanceof CancelledAfterCompleteError)
                : endSessionIfExpired(cloudSyncErrorMessage(error));
              // The raw answer goes in the line's text: the application's output shows no objects.
              logCloudSync(`Cloud sync failed: ${cloudErrorDetail(error)}`, {
                scanId,
                status,
                message,
              });
              await recordStatus(scanId, status);
              setMessage(message, cancelled ? undefined : failed());
              return { status, message };
            }
          } finally {
            runs.finish(scanId);
          }
        },
      );
    },
    [runs, syncLocalScan, recordStatus, setProgress, setMessage, endSessionIfExpired],
  );

  const isSyncRunning = useCallback(
    (scanId: string) => runs.isRunning(scanId) || otherWindows.current.has(scanId),
    [runs],
  );

  const handleSyncToCloud = useCallback(
    async (session: CatalogueScanSession, options?: CloudSyncOptionsGiven) => {
      const outcome = await syncToCloud(session, options);
      return outcome === CLAIM_REFUSED ? null : outcome.status;
    },
    [syncToCloud],
  );

  const handleToggleCloudSync = useCallback(
    (session: CatalogueScanSession) => {
      const { signIn: auth, isOnline, host: given } = latest.current;
      if (!auth.isSignedIn) {
        given.openSettings(SIGN_IN_TO_SYNC_TEXT);
        return;
      }
      if (!isOnline) {
        setMessage(OFFLINE_TO_SYNC_TEXT);
        return;
      }
      if (isSyncRunning(session.id)) return;
      void handleSyncToCloud(session);
    },
    [isSyncRunning, handleSyncToCloud, setMessage],
  );

  const handleSyncAllPendingScans = useCallback(async () => {
    const { signIn: auth, isOnline, savedScans } = latest.current;
    // Another member's drive pulled from the workspace is not this user's to upload.
    const waiting = savedScans.filter(
      (scan) => !isWorkspaceScanSession(scan) && !isSyncRunning(scan.id),
    );
    if (waiting.length === 0) return setMessage(ALL_SCANS_SYNCING_TEXT);
    if (!auth.isSignedIn) return setMessage(SIGN_IN_BEFORE_SYNC_ALL_TEXT);
    if (!isOnline) return setMessage(OFFLINE_BEFORE_SYNC_ALL_TEXT);
    const outcomes: SyncAllOutcome[] = [];
    for (const scan of waiting) {
      const outcome = await syncToCloud(scan, { destination: null });
      // Another window took it meanwhile: it counts as syncing, not as a failure.
      if (outcome !== CLAIM_REFUSED) outcomes.push(outcome);
    }
    setMessage(syncAllResultMessage(outcomes));
  }, [isSyncRunning, syncToCloud, setMessage]);

  const autoSyncAfterScan = useCallback(
    (session: CatalogueScanSession) => {
      const { signIn: auth, isOnline } = latest.current;
      if (!state.settings.autoCloudSyncNewScans || !auth.isSignedIn || !isOnline) return;
      void handleSyncToCloud(session, { destination: null, syncThumbnails: false });
    },
    [state.settings.autoCloudSyncNewScans, handleSyncToCloud],
  );

  // Local work holds every running sync; in "fast" mode the preview job runs on after the scan.
  const localWork =
    state.library.activeScanId !== null ||
    state.library.autoScanningDriveFingerprint !== null ||
    isThumbnailJobRunning(state.thumbnailJob);
  const activeCount = state.cloudSync.activeIds.length;
  const pausedCount = state.cloudSync.pausedIds.length;
  useEffect(() => {
    const { paused, released } = runs.applyLocalWork(localWork);
    if (paused.length > 0) {
      setProgressDetail(pausedSyncDetail(true));
      setMessage(pauseRequestedMessage("local-work"));
    }
    if (released.length > 0) setMessage(RESUMING_SYNC_TEXT);
  }, [runs, localWork, activeCount, setProgressDetail, setMessage]);

  // Signed out here while uploads ran: they were stopped first (stopSyncsBeforeSignOut).
  const { isLoaded, isSignedIn } = signIn;
  const wasSignedIn = useRef(false);
  useEffect(() => {
    if (!isLoaded) return;
    const signedOut = wasSignedIn.current && !isSignedIn;
    wasSignedIn.current = isSignedIn;
    if (signedOut && mode === "main" && takeSyncsStoppedBySignOut()) {
      setMessage(SIGNED_OUT_SYNC_LINE);
    }
  }, [mode, isLoaded, isSignedIn, setMessage]);

  // The glyph follows the main window's uploads; the Settings window never sets it.
  useEffect(() => {
    if (mode === "preferences") return;
    setMenubarSyncState({ isSyncing: activeCount > 0, isPaused: pausedCount > 0 }).catch(() => {});
  }, [mode, activeCount, pausedCount]);

  // Another window's claims show here as running syncs; a freed one has a new status to read.
  useEffect(() => {
    let live = true;
    const publish = () => updateView({ otherWindowIds: [...otherWindows.current] });
    void claimedCloudSyncIds().then((claimed) => {
      if (!live) return;
      for (const id of claimed) if (!runs.isRunning(id)) otherWindows.current.add(id);
      publish();
    });
    const stopClaims = onCloudSyncClaims((message) => {
      if ("claimed" in message) otherWindows.current.add(message.claimed);
      else if ("freed" in message) otherWindows.current.delete(message.freed);
      else return;
      publish();
      void refresh();
    });
    const stopAborts = onCloudSyncAbort((ids) => runs.abort(ids));
    return () => {
      live = false;
      stopClaims();
      stopAborts();
    };
  }, [runs, refresh, updateView]);

  return useMemo(
    () => ({
      isSignedIn: () => latest.current.signIn.isSignedIn,
      openSettings: () => latest.current.host.openSettings(),
      isSyncRunning,
      isRunningHere: (scanId: string) => runs.isRunning(scanId),
      isPaused: (scanId: string) => runs.isPaused(scanId),
      isCloudSyncPausedByLocalWorkOnly: (scanId: string) => runs.isPausedByLocalWorkOnly(scanId),
      handleSyncToCloud,
      handleToggleCloudSync,
      handleToggleCloudSyncPause,
      pauseCloudSync,
      resumeCloudSync,
      handleSyncAllPendingScans,
      autoSyncAfterScan,
    }),
    [
      runs,
      isSyncRunning,
      handleSyncToCloud,
      handleToggleCloudSync,
      handleToggleCloudSyncPause,
      pauseCloudSync,
      resumeCloudSync,
      handleSyncAllPendingScans,
      autoSyncAfterScan,
    ],
  );
}
