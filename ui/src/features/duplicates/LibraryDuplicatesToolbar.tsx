import { useWindowState } from "../../state/windowState";
import { SortMenu } from "../library/SortMenu";
import { crossDriveStore, savedScansKey } from "./crossDrive";
import type { useLibraryDuplicates } from "./useLibraryDuplicates";

export function LibraryDuplicatesToolbar({
  duplicates,
  connectedOnly,
  onConnectedOnly,
}: {
  duplicates: ReturnType<typeof useLibraryDuplicates>;
  connectedOnly: boolean;
  onConnectedOnly: (on: boolean) => void;
}) {
  const { state, dispatch } = useWindowState();
  const onDrivePage = state.libraryPage === "driveDuplicates";
  const show = (page: "driveDuplicates" | "crossDriveDuplicates") =>
    dispatch({ type: "showLibrary", page, filter: "all" });
  const { queued, cleanupEnabled, crossDrive } = duplicates;
  const fewScans = state.savedScans.length < 2;
  const scansKey = savedScansKey(state.savedScans);
  const loaded = crossDrive.loadedFor === scansKey;
  // A stopped or failed check waits for the user: this button asks for it again.
  const unanswered = crossDrive.unansweredFor === scansKey;
  const checking = !fewScans && !loaded && !unanswered;
  const crossTitle = fewScans
    ? "Scan at least two drives to check cross-drive duplicates"
    : checking
      ? "Checking cross-drive duplicates..."
      : "Cross-drive duplicates";
  const working = duplicates.working || state.library.activeScanId !== null;
  const queuedTitle = !cleanupEnabled
    ? "Enable Duplicate cleanup assistant in Settings"
    : queued.attention === null && queued.queuedTotal > 0
      ? "Reconnect a marked drive to move duplicate files to Trash"
      : "Move queued duplicates to Trash";
  return (
    <div className="browser-toolbar" role="toolbar" aria-label="Duplicates">
      <div className="browser-history">
        <button
          type="button"
          disabled={onDrivePage}
          title={onDrivePage ? "Already on drive duplicates" : "Back"}
          onClick={() => show("driveDuplicates")}
        >
          Back
        </button>
        <button
          type="button"
          disabled={!onDrivePage}
          title="Forward to cross-drive duplicates"
          onClick={() => show("crossDriveDuplicates")}
        >
          Forward
        </button>
      </div>
      <div className="browser-actions">
        {onDrivePage && (
          <button
            type="button"
            disabled={fewScans || checking}
            title={crossTitle}
            onClick={() => {
              if (unanswered) crossDriveStore.retry();
              show("crossDriveDuplicates");
            }}
          >
            Cross-drive duplicates
          </button>
        )}
        {onDrivePage && (
          <SortMenu
            buttonText="Filter"
            checkItem={{
              label: "Connected",
              checked: connectedOnly,
              onToggle: () => onConnectedOnly(!connectedOnly),
            }}
          />
        )}
        <button
          type="button"
          title={queuedTitle}
          disabled={
            queued.queuedTotal === 0 || queued.attention === null || !cleanupEnabled || working
          }
          onClick={() => duplicates.requestMoveQueued(queued.attention)}
        >
          Queued {queued.queuedTotal}
        </button>
      </div>
    </div>
  );
}
