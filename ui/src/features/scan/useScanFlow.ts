// One scan at a time from the main window: the walk (again and again while a fresh mount still
// looks empty), the save, the preview job its mode asks for, and every way it can end as one
// status and message. The active scan id lives in a ref so event handlers and detection see the
// current one across awaits.
import { afterDeletions } from "../../state/catalogueWrites";
import { useCallback, useEffect, useMemo, useRef, type MutableRefObject } from "react";
import { interfaceErrorText } from "../../native/bridge";
import { cancelScan, listMountedDrives, startScanText } from "../../native/commands";
import type { CatalogueScanSession, MountedDrive } from "../../native/records";
import {
  driveNameFromPath,
  isScanPathConnected,
  matchingDriveForPath,
  normalizeRootPath,
} from "../../state/paths";
import { updateLocalScanSyncStatus } from "../../state/scanStore";
import { announceScanSaved } from "../../state/scanHistoryChannel";
import { readScanMode } from "../../state/settings";
import { IDLE_LINE, useWindowState, type WindowStatus } from "../../state/windowState";
import type { MainPanelTab } from "../browser/catalogueBrowser";
import { rememberFullScanResult } from "../catalogue/scanCaches";
import type { ThumbnailJobs } from "../thumbnails/thumbnailJob";
import { isThumbnailJobRunning } from "../thumbnails/thumbnailJob";
import { timed } from "../../ui/perf";
import { saveLocalScanResult } from "./saveLocalScanResult";
import {
  classifyScanFailure,
  effectiveScanMode,
  MOUNT_ATTEMPTS,
  MOUNT_RETRY_MS,
  scanReadFailureMessage,
  scanSavedMessage,
  thumbnailResourceModeForScanMode,
  type LocalScanOptions,
} from "./scanRules";
import { hasNoReadableEntriesText, scanEntriesText, scanResultTail } from "./scanResultText";
import { READY_RETURN_MS, readyReturn } from "./statusBar";
import { useScanProgress } from "./useScanProgress";

export interface ScanFlowContext {
  loadLocalScanSessions(): Promise<CatalogueScanSession[]>;
  /** The drives listed now: a scan of a path on one of them that vanishes is a disconnection. */
  mountedDrives(): readonly MountedDrive[];
  /** Makes `path` the scan path, with the mount root of the drive holding it. */
  selectScanPath(path: string, root: string | null): void;
  /** Mirrors the active scan id for the views (detection and eject read the ref). */
  publishActiveScanId(scanId: string | null): void;
  thumbnails: ThumbnailJobs;
  /** Hands a scan just saved to the automatic upload, which decides whether it runs. */
  autoCloudSync(session: CatalogueScanSession): void;
}

export interface ScanFlow {
  activeScanId: MutableRefObject<string | null>;
  /** The path the active scan walks (kept after it ends; read it with the id). */
  activeScanPath: MutableRefObject<string>;
  cancellationRequested: MutableRefObject<boolean>;
  /** `openSavedScan` shows the saved scan when `openResult` asks for it. */
  startLocalScan(
    path: string,
    options: LocalScanOptions,
    openSavedScan?: OpenSavedScan,
  ): Promise<void>;
  cancelActiveScan(): Promise<void>;
  rescanDrive(session: CatalogueScanSession): Promise<void>;
}

export type OpenSavedScan = (
  session: CatalogueScanSession,
  initialTab: MainPanelTab | undefined,
) => Promise<unknown>;

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
const nextFrame = () => new Promise((resolve) => requestAnimationFrame(resolve));

export function useScanFlow(context: ScanFlowContext): ScanFlow {
  const { state, dispatch, setMessage } = useWindowState();
  const activeScanId = useRef<string | null>(null);
  const activeScanPath = useRef("");
  const cancellationRequested = useRef(false);
  const latest = useRef(context);
  latest.current = context;
  const status = useRef(state.status);
  status.current = state.status;

  const setStatus = useCallback(
    (next: WindowStatus) => dispatch({ type: "setStatus", status: next }),
    [dispatch],
  );
  const setActive = useCallback((scanId: string | null) => {
    activeScanId.current = scanId;
    latest.current.publishActiveScanId(scanId);
  }, []);

  const startLocalScan = useCallback(
    async (path: string, options: LocalScanOptions, openSavedScan?: OpenSavedScan) => {
      const { openResult = true, preserveCurrentView = false } = options;
      const { thumbnails } = latest.current;
      const attempts = options.waitForMountedContents ? MOUNT_ATTEMPTS : 1;
      const mode = effectiveScanMode(options, readScanMode());
      const driveRoots = latest.current.mountedDrives().map((drive) => drive.mountPath);
      const driveName = driveNameFromPath(path);
      let scanId: string | null = null;
      try {
        scanId = crypto.randomUUID();
        cancellationRequested.current = false;
        activeScanPath.current = path;
        setActive(scanId);
        dispatch({ type: "scanStarted", path, startedAt: Date.now() });
        thumbnails.clearFailures();
        setStatus("scanning");
        if (!preserveCurrentView) dispatch({ type: "closeOpenScan" });
        setMessage("Scanning metadata locally. Original files are not uploaded.");
        await nextFrame();
        await nextFrame();

        const id = scanId;
        // The result stays the walk's JSON text: only the parts needed here are read from it.
        let resultText = await timed(
          "Metadata scan",
          () => startScanText({ path, scanId: id }),
          driveName,
        );
        for (
          let attempt = 2;
          attempt <= attempts && hasNoReadableEntriesText(resultText);
          attempt++
        ) {
          setMessage(`Waiting for ${driveName} to finish mounting before saving the scan...`);
          await sleep(MOUNT_RETRY_MS);
          if (cancellationRequested.current) break;
          resultText = await timed(
            "Metadata rescan",
            () => startScanText({ path, scanId: id }),
            `${driveName} attempt ${attempt}`,
          );
        }
        if (cancellationRequested.current) {
          setActive(null);
          setMessage("Scan stopped before syncing metadata.", "stopped");
          return;
        }
        if (hasNoReadableEntriesText(resultText)) {
          setActive(null);
          if (!preserveCurrentView) dispatch({ type: "closeOpenScan" });
          setMessage(
            `${driveName} could not be catalogued because its contents were not readable yet. ${scanReadFailureMessage(scanResultTail(resultText).errors)}`,
            "error",
          );
          return;
        }
        if (!preserveCurrentView) dispatch({ type: "closeOpenScan" });

        await afterDeletions();
        const session = await saveLocalScanResult(id, resultText, "pending");
        // The duplicate review and uploads read it from here rather than from the catalogue.
        rememberFullScanResult(id, resultText);
        await latest.current.loadLocalScanSessions();
        // The cross-drive page loads them again for the new set of scans.
        announceScanSaved();
        const job = {
          rootPath: session.rootPath,
          entriesText: scanEntriesText(resultText),
          entryCount: session.entries,
        };

        if (openResult && mode !== "complete" && openSavedScan) {
          await openSavedScan(session, options.initialTab);
        }

        const resourceMode = thumbnailResourceModeForScanMode(mode);
        if (resourceMode === "background") {
          void thumbnails.run(id, job, "background");
        } else if (resourceMode === "complete") {
          setActive(null);
          setMessage(
            "Metadata scan saved. Building media previews before marking this scan ready.",
            "complete",
          );
          await thumbnails.run(id, job, "complete");
        }
        setActive(null);
        setStatus("complete");
        if (mode !== "complete") {
          setMessage(scanSavedMessage(openResult, session, driveNameFromPath(session.rootPath)));
        }
        latest.current.autoCloudSync(session);
      } catch (error) {
        setActive(null);
        const cancelled = cancellationRequested.current;
        // Listed afresh: the window's list may not have seen the drive go yet.
        const mountedRoots = await listMountedDrives().then(
          (drives) => drives.map((drive) => drive.mountPath),
          () => latest.current.mountedDrives().map((drive) => drive.mountPath),
        );
        const failure = classifyScanFailure(error, path, cancelled, driveRoots, mountedRoots);
        if (failure.syncStatus !== null && scanId !== null) {
          try {
            await updateLocalScanSyncStatus({ scanId, syncStatus: failure.syncStatus });
            await latest.current.loadLocalScanSessions();
          } catch (statusError) {
            // Before the import there is no scan to mark.
            console.warn("Could not store the failed scan's sync status.", statusError);
          }
        }
        if (failure.clearsView && !preserveCurrentView) dispatch({ type: "closeOpenScan" });
        setMessage(failure.message, failure.status);
      }
    },
    [dispatch, setActive, setMessage, setStatus],
  );

  const cancelActiveScan = useCallback(async () => {
    const scanId = activeScanId.current;
    if (scanId === null) {
      setMessage("No active scan is running.");
      return;
    }
    cancellationRequested.current = true;
    setMessage("Stopping scan...");
    try {
      await cancelScan({ scanId });
    } catch (error) {
      setMessage(interfaceErrorText(error, "Could not stop scan."));
    }
  }, [setMessage]);

  const rescanDrive = useCallback(
    async (session: CatalogueScanSession) => {
      const drives = latest.current.mountedDrives();
      if (!isScanPathConnected(session.rootPath, drives)) {
        setMessage("Reconnect this drive or restore this folder to rescan it.");
        return;
      }
      const drive = matchingDriveForPath(session.rootPath, drives);
      latest.current.selectScanPath(
        session.rootPath,
        drive ? normalizeRootPath(drive.mountPath) : null,
      );
      await startLocalScan(session.rootPath, {
        openResult: false,
        preserveCurrentView: true,
        waitForMountedContents: drive !== undefined,
      });
    },
    [setMessage, startLocalScan],
  );

  useScanProgress(activeScanId, state.status === "scanning" && state.library.activeScanId !== null);
  useReadyReturn(isThumbnailJobRunning(state.thumbnailJob) || state.cloudSync.activeIds.length > 0);

  return useMemo(
    () => ({
      activeScanId,
      activeScanPath,
      cancellationRequested,
      startLocalScan,
      cancelActiveScan,
      rescanDrive,
    }),
    [startLocalScan, cancelActiveScan, rescanDrive],
  );
}

// Six seconds after a scan completes, with no preview job left, the window reads "ready" again;
// the line returns to the idle line unless something newer has replaced the completion's.
function useReadyReturn(busy: boolean) {
  const { state, dispatch } = useWindowState();
  const completionMessage = useRef<string | null>(null);
  const current = useRef(state);
  current.current = state;
  // A scan that opens its result reads "complete" before it ends: completion counts from its end.
  const isComplete = state.status === "complete" && state.library.activeScanId === null;
  if (!isComplete) completionMessage.current = null;
  else if (completionMessage.current === null) completionMessage.current = state.message;
  useEffect(() => {
    if (!isComplete || busy) return;
    const timer = setTimeout(() => {
      const now = current.current;
      const next = readyReturn(
        { status: now.status, message: now.message, busy },
        completionMessage.current ?? "",
        IDLE_LINE,
      );
      if (next) dispatch({ type: "setMessage", text: next.message, status: "ready" });
    }, READY_RETURN_MS);
    return () => clearTimeout(timer);
  }, [isComplete, busy, dispatch]);
}
