// The library's drive details and deletion: the dialogs' state lives in the window's library
// state; the deletion's last step runs on while the window stays usable.
import { useCallback, useMemo, useRef } from "react";
import { ejectMountedDrive, updateCatalogueScanMetadata } from "../../native/commands";
import type { CatalogueScanSession, MountedDrive } from "../../native/records";
import { normalizeRootPath } from "../../state/paths";
import { deleteLocalScan } from "../../state/scanStore";
import { useWindowState } from "../../state/windowState";
import { announceScansForgotten } from "../../state/scanHistoryChannel";
import { INITIAL_THUMBNAIL_JOB, type ThumbnailJobs } from "../thumbnails/thumbnailJob";
import { useSignIn } from "../workspace/signIn";
import { cloudDriveSteps } from "./cloudDriveSteps";
import {
  deleteDriveScans,
  localDeletionEndedUpdate,
  localDeletionStartedUpdate,
} from "./deleteDriveScans";
import {
  saveDriveDetails,
  type DriveDetailField,
  type DriveDetailsFormValues,
} from "./driveDetails";
import type { DriveLibraryState } from "./libraryState";

export interface DriveEditing {
  openDriveDetails(session: CatalogueScanSession, field?: DriveDetailField): void;
  closeDriveDetails(): void;
  /** Answers the saved session, or null when nothing was saved. */
  saveDriveDetails(form: DriveDetailsFormValues): Promise<CatalogueScanSession | null>;
  requestDeleteDrive(session: CatalogueScanSession): void;
  cancelDeleteDrive(): void;
  confirmDeleteDrive(): Promise<void>;
}

export function useDriveEditing(deps: {
  sessions: () => readonly CatalogueScanSession[];
  drives: () => readonly MountedDrive[];
  suppressDrive: (drive: MountedDrive) => void;
  refreshMountedDrives: () => Promise<void>;
  loadLocalScanSessions: () => Promise<unknown>;
  thumbnails: ThumbnailJobs;
  /** A sync of this scan runs, in this window or another. */
  isSyncRunning: (scanId: string) => boolean;
}): DriveEditing {
  const { state, dispatch, setMessage } = useWindowState();
  const signIn = useSignIn();
  const latest = useRef({ state, deps, signIn });
  latest.current = { state, deps, signIn };
  const update = useCallback(
    (patch: (library: DriveLibraryState) => Partial<DriveLibraryState>) =>
      dispatch({ type: "updateLibrary", update: patch }),
    [dispatch],
  );

  const openDriveDetails = useCallback(
    (session: CatalogueScanSession, field?: DriveDetailField) =>
      update(() => ({ detailsEdit: { session, field: field ?? "all" } })),
    [update],
  );
  const closeDriveDetails = useCallback(
    () => update(() => ({ detailsEdit: null, isSavingDetails: false })),
    [update],
  );

  const save = useCallback(
    async (form: DriveDetailsFormValues) => {
      const edit = latest.current.state.library.detailsEdit;
      if (!edit) return null;
      update(() => ({ isSavingDetails: true }));
      const { signIn: current, state: now } = latest.current;
      const saved = await saveDriveDetails(edit.session, form, {
        updateMetadata: updateCatalogueScanMetadata,
        isSignedIn: current.isSignedIn,
        isOnline: now.isOnline,
        getToken: current.getToken,
        updateCloudDriveMetadata: cloudDriveSteps.updateCloudDriveMetadata,
        isSyncRunning: latest.current.deps.isSyncRunning,
      });
      if ("error" in saved) {
        update(() => ({ isSavingDetails: false }));
        setMessage(saved.error);
        return null;
      }
      const savedScans = latest.current.state.savedScans.map((scan) =>
        scan.id === saved.session.id ? saved.session : scan,
      );
      dispatch({ type: "setSavedScans", savedScans });
      update(() => ({ detailsEdit: null, isSavingDetails: false }));
      setMessage(saved.message);
      return saved.session;
    },
    [dispatch, setMessage, update],
  );

  const requestDeleteDrive = useCallback(
    (session: CatalogueScanSession) => update(() => ({ deleteRequest: { session, busy: false } })),
    [update],
  );
  const cancelDeleteDrive = useCallback(
    () => update((library) => (library.deleteRequest?.busy ? {} : { deleteRequest: null })),
    [update],
  );

  const confirmDeleteDrive = useCallback(async () => {
    const request = latest.current.state.library.deleteRequest;
    if (!request || request.busy) return;
    const own = { session: request.session, busy: true };
    update(() => ({ deleteRequest: own }));
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const { deps: d, signIn: current } = latest.current;
    await deleteDriveScans(request.session, {
      savedScans: d.sessions,
      mountedDrives: d.drives,
      isSignedIn: current.isSignedIn,
      isOnline: () => latest.current.state.isOnline,
      getToken: current.getToken,
      isSyncRunning: d.isSyncRunning,
      suppressDrive: d.suppressDrive,
      ejectMountedDrive,
      refreshMountedDrives: d.refreshMountedDrives,
      abortCloudSyncs: cloudDriveSteps.abortCloudSyncs,
      deleteCloudDrive: cloudDriveSteps.deleteCloudDrive,
      setMessage: (text, status) => setMessage(text, status),
      localDeletionStarted: (ids) =>
        update((library) => localDeletionStartedUpdate(library, own, ids)),
      forget: (ids) => {
        for (const id of ids) d.thumbnails.markDeleted(id);
        const job = latest.current.state.thumbnailJob;
        const jobScan = job.activeScanId ?? job.progress?.scanId ?? null;
        if (jobScan !== null && ids.includes(jobScan)) {
          dispatch({
            type: "setThumbnailJob",
            job: { ...INITIAL_THUMBNAIL_JOB, failureLogs: job.failureLogs },
          });
        }
        announceScansForgotten(ids);
      },
      deleteLocalScan,
      closeDeletedView: (ids, rootPath) => {
        const now = latest.current.state;
        const root = normalizeRootPath(rootPath);
        const selected = now.library.scanSelection.path;
        if (
          (now.openScanId !== null && ids.includes(now.openScanId)) ||
          (selected !== "" && normalizeRootPath(selected) === root)
        ) {
          dispatch({ type: "closeOpenScan" });
        }
      },
      loadLocalScanSessions: d.loadLocalScanSessions,
      localDeletionEnded: (ids) => update((library) => localDeletionEndedUpdate(library, own, ids)),
    });
  }, [dispatch, setMessage, update]);

  return useMemo(
    () => ({
      openDriveDetails,
      closeDriveDetails,
      saveDriveDetails: save,
      requestDeleteDrive,
      cancelDeleteDrive,
      confirmDeleteDrive,
    }),
    [
      openDriveDetails,
      closeDriveDetails,
      save,
      requestDeleteDrive,
      cancelDeleteDrive,
      confirmDeleteDrive,
    ],
  );
}
