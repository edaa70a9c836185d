import { useWindowState } from "../../state/windowState";
import type { BrowserState, FolderViewMode } from "./catalogueBrowser";
import { exportDriveContents } from "./exportDriveContents";
import { RescanButton } from "../duplicates/RescanButton";
import type { DuplicateRescan } from "../duplicates/useDuplicateRescan";
import { useBrowserActions } from "./useCatalogueBrowser";
import { useDriveLibraryActions } from "../library/useDriveLibrary";

const VIEW_MODES: { mode: FolderViewMode; label: string }[] = [
  { mode: "list", label: "List view" },
  { mode: "largeList", label: "Large list view" },
  { mode: "icons", label: "Icon view" },
];

export function BrowserToolbar({
  state,
  rescan,
}: {
  state: BrowserState;
  rescan: DuplicateRescan;
}) {
  const browser = useBrowserActions();
  const library = useDriveLibraryActions();
  const { state: windowState, setMessage } = useWindowState();
  const scanRunning = windowState.library.activeScanId !== null;
  const summary = state.activeScanSummary;
  const session = summary?.session ?? null;
  const hasDuplicates =
    (state.duplicateGroups?.length ?? summary?.duplicateSummary.duplicateGroupCount ?? 0) > 0;
  return (
    <div className="browser-toolbar" role="toolbar" aria-label="Browser">
      <div className="browser-history">
        <button
          type="button"
          disabled={!summary}
          title={state.backStack.length > 0 ? "Back" : "Back to All Drives"}
          onClick={() => void browser.navigateFolderHistory(-1)}
        >
          Back
        </button>
        <button
          type="button"
          disabled={state.forwardStack.length === 0}
          title="Forward"
          onClick={() => void browser.navigateFolderHistory(1)}
        >
          Forward
        </button>
      </div>
      {state.mainPanelTab === "browse" && (
        <div className="browser-view-switch" role="group" aria-label="View">
          {VIEW_MODES.map(({ mode, label }) => (
            <button
              key={mode}
              type="button"
              aria-pressed={state.folderViewMode === mode}
              className={state.folderViewMode === mode ? "is-active" : undefined}
              onClick={() => browser.setFolderViewMode(mode)}
            >
              {label}
            </button>
          ))}
        </div>
      )}
      {/* The scan's own actions: the upload, CSV export, rescan and deletion join these. */}
      <div className="browser-actions">
        {scanRunning && (
          <button type="button" onClick={() => void library.cancelActiveScan()}>
            Stop
          </button>
        )}
        {state.mainPanelTab === "browse" && (
          <button
            type="button"
            disabled={!hasDuplicates}
            title={hasDuplicates ? "Show duplicates" : "No duplicates found"}
            onClick={() => browser.setMainPanelTab("duplicates")}
          >
            Show duplicates
          </button>
        )}
        {state.mainPanelTab === "browse" && (
          <button
            type="button"
            disabled={!session}
            onClick={() =>
              void exportDriveContents(
                session && { scanId: session.id, rootPath: session.rootPath },
                setMessage,
              )
            }
          >
            Export CSV
          </button>
        )}
        {state.mainPanelTab === "browse" && session && (
          <RescanButton
            label="Rescan drive"
            rootPath={session.rootPath}
            busy={windowState.library.activeScanId !== null}
            rescan={rescan}
          />
        )}
        {state.mainPanelTab === "browse" && session && (
          <button
            type="button"
            disabled={windowState.library.deletingScanIds.has(session.id)}
            onClick={() => library.requestDeleteDrive(session)}
          >
            Delete scan
          </button>
        )}
      </div>
    </div>
  );
}
