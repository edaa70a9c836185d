// Deleting a drive's saved scans: the checks, the eject and the workspace steps run while the
// dialog waits; the local deletion (seconds for a large catalogue) then runs in the background.
// The workspace calls and the abort of a running upload are handed in.
import { commandErrorText, interfaceErrorText } from "../../native/bridge";
import type { CatalogueScanSession, MountedDrive } from "../../native/records";
import { runDeletion } from "../../state/catalogueWrites";
import type { DriveLibraryState } from "../../state/driveLibraryState";
import { matchingDriveForPath, normalizeRootPath } from "../../state/paths";

export const CLOUD_SYNC_STATUSES = ["synced", "syncing", "paused", "interrupted"];
export const SIGN_IN_TO_DELETE_LINE = "Sign in before deleting a synced drive from Tolvane Cloud.";
export const RECONNECT_TO_DELETE_LINE =
  "Reconnect before deleting a synced drive from Tolvane Cloud.";
export const DELETE_FAILED_LINE = "Could not delete local scan.";

export const deletesCloudCopy = (syncStatus: string) => CLOUD_SYNC_STATUSES.includes(syncStatus);

export function shouldDeleteCloudDrive(session: CatalogueScanSession, syncRunning: boolean) {
  return deletesCloudCopy(session.syncStatus) || syncRunning;
}

export function deletionTexts(
  cloud: boolean,
  eject: boolean,
): { progress: string; finished: string } {
  if (cloud && eject) {
    return {
      progress: "Drive ejected safely. Deleting it from Tolvane Cloud and local scanner history...",
      finished:
        "Safely ejected the drive, then deleted it from local scanner history and Tolvane Cloud. Original files were not changed.",
    };
  }
  if (cloud) {
    return {
      progress: "Deleting this drive from Tolvane Cloud and local scanner history...",
      finished:
        "Deleted this drive from local scanner history and Tolvane Cloud. Original files were not changed.",
    };
  }
  if (eject) {
    return {
      progress: "Drive ejected safely. Deleting this scan from local scanner history...",
      finished:
        "Safely ejected the drive, then deleted this scan from local scanner history. Original files were not changed.",
    };
  }
  return {
    progress: "Deleting this scan from local scanner history...",
    finished: "Deleted this scan from local scanner history. Original files were not changed.",
  };
}

export function deleteDialogText(session: CatalogueScanSession, driveName: string) {
  const cloud = deletesCloudCopy(session.syncStatus);
  return {
    title: `Delete ${driveName} from Tolvane?`,
    body: cloud
      ? "This removes the logged metadata from this computer and Tolvane Cloud. It will not delete the drive itself or any files on it."
      : "This removes the logged metadata Tolvane collected when this drive was scanned. It will not delete the drive itself or any files on it.",
    again: "You can add and scan this drive again any time.",
    confirm: cloud ? "Delete local + cloud metadata" : "Delete metadata",
  };
}

/** The session's id and every saved scan of the same drive ("Photos" and "PHOTOS" are one). */
export function affectedScanIds(
  session: CatalogueScanSession,
  savedScans: readonly CatalogueScanSession[],
): string[] {
  const root = normalizeRootPath(session.rootPath);
  const ids = [session.id];
  for (const scan of savedScans) {
    if (normalizeRootPath(scan.rootPath) === root && !ids.includes(scan.id)) ids.push(scan.id);
  }
  return ids;
}

type DeleteRequest = DriveLibraryState["deleteRequest"];

// A deletion closes only its own dialog: by the time it ends, the dialog may be another drive's
// (or the same drive's, asked again).
const withoutOwnRequest = (library: DriveLibraryState, own: DeleteRequest) =>
  library.deleteRequest === own ? null : library.deleteRequest;

/** The library once the deletion asked by `own` runs in the background for `ids`. */
export function localDeletionStartedUpdate(
  library: DriveLibraryState,
  own: DeleteRequest,
  ids: readonly string[],
): Partial<DriveLibraryState> {
  return {
    deleteRequest: withoutOwnRequest(library, own),
    deletingScanIds: new Set([...library.deletingScanIds, ...ids]),
  };
}

/** The library once the deletion asked by `own` has ended for `ids`. */
export function localDeletionEndedUpdate(
  library: DriveLibraryState,
  own: DeleteRequest,
  ids: readonly string[],
): Partial<DriveLibraryState> {
  return {
    deleteRequest: withoutOwnRequest(library, own),
    deletingScanIds: new Set([...library.deletingScanIds].filter((id) => !ids.includes(id))),
  };
}

export interface DeleteDriveSteps {
  savedScans: () => readonly CatalogueScanSession[];
  mountedDrives: () => readonly MountedDrive[];
  isSignedIn: boolean;
  isOnline: () => boolean;
  getToken: () => Promise<string | null>;
  isSyncRunning: (scanId: string) => boolean;
  suppressDrive: (drive: MountedDrive) => void;
  ejectMountedDrive: (args: { mountPath: string }) => Promise<unknown>;
  refreshMountedDrives: () => Promise<void>;
  /** Stops the uploads of these scans; false when one did not stop in time. */
  abortCloudSyncs: (scanIds: readonly string[]) => Promise<boolean>;
  /** scanner:deleteDriveByIdentifier; null until the workspace client is wired in. */
  deleteCloudDrive: ((token: string, driveIdentifier: string) => Promise<unknown>) | null;
  setMessage: (text: string, status?: "error") => void;
  /**
   * The dialog closes and the rest runs in the background, these ids shown as being deleted
   * (none: the deletion failed before that).
   */
  localDeletionStarted: (ids: readonly string[]) => void;
  /** Drops the thumbnail job's state, pictures and caches of these scans. */
  forget: (ids: readonly string[]) => void;
  deleteLocalScan: (scanId: string, rootPath: string, ids: readonly string[]) => Promise<void>;
  /** Leaves the open view when it shows the deleted drive. */
  closeDeletedView: (ids: readonly string[], rootPath: string) => void;
  loadLocalScanSessions: () => Promise<unknown>;
  localDeletionEnded: (ids: readonly string[]) => void;
}

export async function deleteDriveScans(
  session: CatalogueScanSession,
  steps: DeleteDriveSteps,
): Promise<void> {
  let ids: string[] = [];
  let background = false;
  try {
    ids = affectedScanIds(session, steps.savedScans());
    const cloud = shouldDeleteCloudDrive(session, steps.isSyncRunning(session.id));
    const drive = matchingDriveForPath(session.rootPath, steps.mountedDrives());
    let token: string | null = null;
    if (cloud) {
      if (!steps.isSignedIn) throw new Error(SIGN_IN_TO_DELETE_LINE);
      if (!steps.isOnline()) throw new Error(RECONNECT_TO_DELETE_LINE);
      token = await steps.getToken().catch(() => null);
      if (!token) throw new Error(SIGN_IN_TO_DELETE_LINE);
    }
    if (drive) {
      steps.suppressDrive(drive);
      steps.setMessage(`Ejecting ${drive.name} before deleting its scan...`);
      try {
        await steps.ejectMountedDrive({ mountPath: drive.mountPath });
      } catch (error) {
        // The system's reason is what the user can act on (a drive that is no volume, one in use).
        const reason = commandErrorText(error, "");
        throw new Error(reason === "" ? DELETE_FAILED_LINE : `${DELETE_FAILED_LINE} ${reason}`, {
          cause: error,
        });
      }
      await steps.refreshMountedDrives();
    }
    if (!(await steps.abortCloudSyncs(ids))) throw new Error(DELETE_FAILED_LINE);
    const texts = deletionTexts(cloud, drive !== undefined);
    steps.setMessage(texts.progress);
    if (cloud && token) {
      if (!steps.deleteCloudDrive) throw new Error("Could not reach Tolvane Cloud.");
      try {
        await steps.deleteCloudDrive(token, session.rootPath);
      } catch {
        throw new Error(DELETE_FAILED_LINE);
      }
    }
    steps.forget(ids);
    steps.closeDeletedView(ids, session.rootPath);
    steps.localDeletionStarted(ids);
    background = true;
    await runDeletion(() => steps.deleteLocalScan(session.id, session.rootPath, ids));
    await steps.loadLocalScanSessions();
    steps.setMessage(texts.finished);
  } catch (error) {
    if (!background) steps.localDeletionStarted([]);
    await steps.loadLocalScanSessions().catch(() => {});
    steps.setMessage(interfaceErrorText(error, DELETE_FAILED_LINE), "error");
  } finally {
    steps.localDeletionEnded(ids);
  }
}
