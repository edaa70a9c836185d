// The drive tile's "Add to workspace": a scan already added only sends the dashboard marker; any
// other goes to the workspace by a sync without thumbnails, and joins the added scans only
// when that sync ends "synced" (the sync shows its own failures).
import type { CatalogueScanSession } from "../../../native/records";
import { readDeviceId, readWorkspaceAddedScanIds } from "../../../state/settings";
import { createCloudClient } from "../cloudClient";
import { cloudSyncErrorMessage } from "../cloudErrors";
import type { WorkspaceMembership } from "../pull/exportRecords";
import { MARKER_NO_TOKEN_MESSAGE, markerResultMessage } from "../pull/pullMessages";
import { markWorkspaceDriveSharedByIdentifier } from "../services";
import type { CloudSyncOptionsGiven } from "../useCloudSyncController";
import { addedScanIdsAfterSync, markerArgs, sharePlan } from "./shareRules";

export interface ShareHost {
  membership: WorkspaceMembership | null;
  isSignedIn: boolean;
  isSyncing: (scanId: string) => boolean;
  getToken: () => Promise<string | null | undefined>;
  /** "error" for a failed call: the main window's headline then asks for attention. */
  setMessage: (text: string, status?: "error") => void;
  /** Opens Settings with the message. */
  openSettings: (message: string) => void;
  handleSyncToCloud: (
    session: CatalogueScanSession,
    options: CloudSyncOptionsGiven,
  ) => Promise<string | null>;
  storeAddedScanIds: (ids: readonly string[]) => void;
}

export async function addScanToWorkspace(
  session: CatalogueScanSession,
  host: ShareHost,
): Promise<void> {
  const { membership } = host;
  const added = readWorkspaceAddedScanIds();
  const plan = sharePlan(session, added, {
    hasWorkspace: membership !== null,
    isSignedIn: host.isSignedIn,
    isSyncing: host.isSyncing(session.id),
  });
  if (plan.kind === "none" || !membership) return;
  if (plan.kind === "refuse") {
    if (plan.openSettings) host.openSettings(plan.message);
    else host.setMessage(plan.message);
    return;
  }
  if (plan.kind === "marker") {
    try {
      const token = await host.getToken();
      if (!token) throw new Error(MARKER_NO_TOKEN_MESSAGE);
      const answer = await markWorkspaceDriveSharedByIdentifier(
        createCloudClient(token),
        markerArgs(readDeviceId(), session.rootPath, membership.workspaceId),
      );
      host.setMessage(markerResultMessage(answer?.status));
    } catch (error) {
      host.setMessage(cloudSyncErrorMessage(error), "error");
    }
    return;
  }
  const status = await host.handleSyncToCloud(session, {
    destination: membership,
    syncThumbnails: false,
  });
  const next = addedScanIdsAfterSync(readWorkspaceAddedScanIds(), session.id, status ?? "");
  if (!next.includes(session.id)) return;
  host.storeAddedScanIds(next);
}
