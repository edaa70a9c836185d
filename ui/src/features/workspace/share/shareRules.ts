// Adding a scan's drive to the workspace: what a press does and how the button stands. Another
// member's drive pulled from the workspace is never uploaded as this user's.
import type { CatalogueScanSession } from "../../../native/records";
import { driveDisplayName, isWorkspaceScanSession } from "../../../state/paths";
import {
  ADDED_TO_WORKSPACE_TEXT,
  ADD_TO_WORKSPACE_TITLE,
  SHARE_NO_WORKSPACE_MESSAGE,
  SHARE_SIGNED_OUT_MESSAGE,
  SHARE_SYNCING_MESSAGE,
  addToWorkspaceLabel,
} from "../pull/pullMessages";

export interface ShareConditions {
  hasWorkspace: boolean;
  isSignedIn: boolean;
  /** Syncing in this window or claimed by another. */
  isSyncing: boolean;
}

export type SharePlan =
  /** Another member's drive: nothing happens. */
  | { kind: "none" }
  | { kind: "refuse"; message: string; openSettings: boolean }
  /** Already added: only the dashboard marker is sent. */
  | { kind: "marker" }
  /** A sync to the workspace, without thumbnails. */
  | { kind: "sync" };

export function sharePlan(
  session: Pick<CatalogueScanSession, "id" | "rootPath">,
  addedScanIds: readonly string[],
  conditions: ShareConditions,
): SharePlan {
  if (isWorkspaceScanSession(session)) return { kind: "none" };
  if (!conditions.hasWorkspace) {
    return { kind: "refuse", message: SHARE_NO_WORKSPACE_MESSAGE, openSettings: false };
  }
  if (!conditions.isSignedIn) {
    return { kind: "refuse", message: SHARE_SIGNED_OUT_MESSAGE, openSettings: true };
  }
  if (conditions.isSyncing) {
    return { kind: "refuse", message: SHARE_SYNCING_MESSAGE, openSettings: false };
  }
  return addedScanIds.includes(session.id) ? { kind: "marker" } : { kind: "sync" };
}

export const markerArgs = (deviceId: string, rootPath: string, workspaceId: string) => ({
  deviceId,
  driveIdentifier: rootPath,
  workspaceId,
});

/** The added ids after a share's sync: only a sync that ended "synced" adds the scan. */
export function addedScanIdsAfterSync(
  addedScanIds: readonly string[],
  scanId: string,
  syncStatus: string,
): readonly string[] {
  if (syncStatus !== "synced" || addedScanIds.includes(scanId)) return addedScanIds;
  return [...addedScanIds, scanId];
}

export interface AddToWorkspaceButtonInputs {
  isMember: boolean;
  isSignedIn: boolean;
  isOnline: boolean;
  /** Any scan is running. */
  isScanRunning: boolean;
  /** This drive is being scanned. */
  isDriveScanning: boolean;
  /** This scan's sync is running. */
  isSyncing: boolean;
}

export interface AddToWorkspaceButtonState {
  pressed: boolean;
  title: string;
  label: string;
  disabled: boolean;
}

/** The drive tile's button; null when it is not shown. */
export function addToWorkspaceButtonState(
  session: Pick<CatalogueScanSession, "id" | "rootPath" | "nickname">,
  addedScanIds: readonly string[],
  inputs: AddToWorkspaceButtonInputs,
): AddToWorkspaceButtonState | null {
  if (!inputs.isMember) return null;
  const added = addedScanIds.includes(session.id);
  const pressed = added || isWorkspaceScanSession(session);
  const disabled =
    inputs.isScanRunning ||
    inputs.isDriveScanning ||
    inputs.isSyncing ||
    (!added && !(inputs.isSignedIn && inputs.isOnline));
  return pressed
    ? { pressed, title: ADDED_TO_WORKSPACE_TEXT, label: ADDED_TO_WORKSPACE_TEXT, disabled }
    : {
        pressed,
        title: ADD_TO_WORKSPACE_TITLE,
        label: addToWorkspaceLabel(driveDisplayName(session)),
        disabled,
      };
}
