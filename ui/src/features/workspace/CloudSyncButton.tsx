// The cloud button of a saved scan, on the browser toolbar and on the drive tile: a pause toggle
// while the scan's sync runs here, else it starts one. A build without a workspace service
// offers it disabled, saying why.
import type { CatalogueScanSession } from "../../native/records";
import { NO_WORKSPACE_SERVICE_MESSAGE } from "../../state/hostedSettings";
import { isWorkspaceScanSession } from "../../state/paths";
import { useWindowState } from "../../state/windowState";
import {
  cloudButtonTitle,
  isCloudButtonActive,
  isCloudButtonDisabled,
  TILE_CLOUD_TEXT,
  TOOLBAR_CLOUD_LABEL,
  tileCloudLabel,
  type CloudButtonPlace,
} from "./syncMessages";
import { useSignIn } from "./signIn";
import { useCloudSync } from "./useCloudSyncController";

export function CloudSyncButton({
  session: given,
  place,
  driveName,
  onSignedOut,
}: {
  session: CatalogueScanSession;
  place: CloudButtonPlace;
  /** The tile's label names the drive. */
  driveName?: string;
  /** The toolbar asks before anything when nobody is signed in. */
  onSignedOut?: () => void;
}) {
  const { state } = useWindowState();
  const cloud = useCloudSync();
  const noService = useSignIn().kind === "none";
  // The browser holds the session it opened; its sync status lives in the saved list.
  const session = state.savedScans.find((saved) => saved.id === given.id) ?? given;
  const scanId = session.id;
  const runningHere = state.cloudSync.activeIds.includes(scanId);
  // A sync that another window runs shows as running, but only this window can pause its own.
  const running = runningHere || state.cloudSync.otherWindowIds.includes(scanId);
  const buttonState = {
    running,
    paused: state.cloudSync.pausedIds.includes(scanId),
    pausedByLocalWorkOnly: runningHere && cloud.isCloudSyncPausedByLocalWorkOnly(scanId),
    syncStatus: session.syncStatus,
    cloudScanId: session.cloudScanId,
    offline: !state.isOnline,
  };
  const scanRunning =
    state.library.activeScanId !== null || state.library.autoScanningDriveFingerprint !== null;
  const label = place === "toolbar" ? TOOLBAR_CLOUD_LABEL : tileCloudLabel(driveName ?? "");
  const classes = ["cloud-sync-button"];
  if (isCloudButtonActive(buttonState)) classes.push("is-active");
  if (running) classes.push("is-syncing");
  return (
    <button
      type="button"
      className={classes.join(" ")}
      aria-label={label}
      title={noService ? NO_WORKSPACE_SERVICE_MESSAGE : cloudButtonTitle(place, buttonState)}
      data-syncing={running ? "true" : undefined}
      // Another member's drive is never uploaded as this user's.
      disabled={
        noService ||
        isWorkspaceScanSession(session) ||
        isCloudButtonDisabled(place, { running, scanRunning, offline: !state.isOnline })
      }
      onClick={() => {
        if (runningHere) cloud.handleToggleCloudSyncPause(scanId);
        else if (running) return;
        else if (onSignedOut && !cloud.isSignedIn()) onSignedOut();
        else cloud.handleToggleCloudSync(session);
      }}
    >
      {place === "toolbar" ? TOOLBAR_CLOUD_LABEL : TILE_CLOUD_TEXT}
    </button>
  );
}
