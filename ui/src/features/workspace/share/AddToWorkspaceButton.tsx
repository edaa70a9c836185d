// The drive tile's "Add to workspace" button, shown to members of a workspace.
import type { CatalogueScanSession } from "../../../native/records";
import { normalizeRootPath } from "../../../state/paths";
import { useWindowState } from "../../../state/windowState";
import { useSignIn } from "../signIn";
import { useCloudSync } from "../useCloudSyncController";
import { useMembership } from "../workspaceMembershipContext";
import { addScanToWorkspace } from "./addScanToWorkspace";
import { addToWorkspaceButtonState } from "./shareRules";

export function AddToWorkspaceButton({ session }: { session: CatalogueScanSession }) {
  const { state, setMessage, storeSetting } = useWindowState();
  const cloud = useCloudSync();
  const signIn = useSignIn();
  const membership = useMembership();
  const { library } = state;
  const addedScanIds = state.settings.workspaceAddedScanIds;
  const isSyncing = (scanId: string) =>
    state.cloudSync.activeIds.includes(scanId) || state.cloudSync.otherWindowIds.includes(scanId);
  const button = addToWorkspaceButtonState(session, addedScanIds, {
    isMember: membership !== null,
    isSignedIn: signIn.isSignedIn,
    isOnline: state.isOnline,
    isScanRunning: library.activeScanId !== null || library.autoScanningDriveFingerprint !== null,
    isDriveScanning:
      library.activeScanId !== null &&
      state.scanPath !== null &&
      normalizeRootPath(state.scanPath) === normalizeRootPath(session.rootPath),
    isSyncing: isSyncing(session.id),
  });
  if (!button) return null;
  return (
    <button
      type="button"
      className="add-to-workspace-button"
      aria-pressed={button.pressed}
      title={button.title}
      disabled={button.disabled}
      onClick={() =>
        void addScanToWorkspace(session, {
          membership,
          isSignedIn: signIn.isSignedIn,
          isSyncing: (scanId) => isSyncing(scanId) || cloud.isSyncRunning(scanId),
          getToken: signIn.getToken,
          setMessage,
          openSettings: (message) => {
            setMessage(message);
            cloud.openSettings();
          },
          handleSyncToCloud: cloud.handleSyncToCloud,
          storeAddedScanIds: (ids) => storeSetting("workspaceAddedScanIds", [...ids]),
        })
      }
    >
      {button.label}
    </button>
  );
}
