import { Fragment, useRef, useState, type ReactNode } from "react";
import { useWindowState } from "../../state/windowState";
import { CloudSignInDialog } from "../workspace/CloudSignInDialog";
import { CloudSyncButton } from "../workspace/CloudSyncButton";
import { useCloudSync } from "../workspace/useCloudSyncController";
import type { BrowserState, FolderViewMode } from "./catalogueBrowser";
import { exportDriveContents } from "./exportDriveContents";
import { useBrowserActions } from "./useCatalogueBrowser";
import type { BrowserDuplicateSlots } from "./duplicateSlots";
import type { BrowserLibraryActions } from "./libraryActions";
import { ToolbarOverflowMenu } from "./ToolbarOverflowMenu";
import { useToolbarOverflow } from "./useToolbarOverflow";

const VIEW_MODES: { mode: FolderViewMode; label: string }[] = [
  { mode: "list", label: "List view" },
  { mode: "largeList", label: "Large list view" },
  { mode: "icons", label: "Icon view" },
];

export function BrowserToolbar({
  state,
  duplicates,
  library,
}: {
  state: BrowserState;
  duplicates: BrowserDuplicateSlots;
  library: BrowserLibraryActions;
}) {
  const browser = useBrowserActions();
  const cloudSync = useCloudSync();
  const [askingSignIn, setAskingSignIn] = useState(false);
  const { state: windowState, setMessage } = useWindowState();
  const scanRunning = windowState.library.activeScanId !== null;
  const summary = state.activeScanSummary;
  const session = summary?.session ?? null;
  const { exporting, exportCsv } = useCsvExport(setMessage);
  const hasDuplicates =
    (state.duplicateGroups?.length ?? summary?.duplicateSummary.duplicateGroupCount ?? 0) > 0;
  const actions: { key: string; node: ReactNode }[] = [];
  if (state.mainPanelTab === "browse") {
    actions.push({
      key: "duplicates",
      node: (
        <button
          type="button"
          disabled={!hasDuplicates}
          title={hasDuplicates ? "Show duplicates" : "No duplicates found"}
          onClick={() => browser.setMainPanelTab("duplicates")}
        >
          Show duplicates
        </button>
      ),
    });
    if (session) {
      actions.push({
        key: "cloud",
        node: (
          <CloudSyncButton
            session={session}
            place="toolbar"
            onSignedOut={() => setAskingSignIn(true)}
          />
        ),
      });
    }
    actions.push({
      key: "export",
      node: (
        <button
          type="button"
          disabled={!session || exporting}
          aria-busy={exporting}
          onClick={() =>
            void exportCsv(session && { scanId: session.id, rootPath: session.rootPath })
          }
        >
          Export CSV
        </button>
      ),
    });
    if (session) {
      actions.push(
        {
          key: "rescan",
          node: duplicates.rescanButton({
            label: "Rescan drive",
            rootPath: session.rootPath,
            busy: windowState.library.activeScanId !== null,
          }),
        },
        {
          key: "delete",
          node: (
            <button
              type="button"
              disabled={windowState.library.deletingScanIds.has(session.id)}
              onClick={() => library.requestDeleteDrive(session)}
            >
              Delete scan
            </button>
          ),
        },
      );
    }
  }
  const overflow = useToolbarOverflow(actions.map(({ key }) => key));
  return (
    <div className="browser-toolbar" role="toolbar" aria-label="Browser" ref={overflow.bar}>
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
      {/* The scan's own actions, least used last: those go into "More" when the row is short. */}
      <div className="browser-actions" ref={overflow.actions}>
        {scanRunning && (
          <button type="button" onClick={() => void library.cancelActiveScan()}>
            Stop
          </button>
        )}
        {actions.slice(0, overflow.inRow).map(({ key, node }) => (
          <span key={key} className="browser-action" data-action={key}>
            {node}
          </span>
        ))}
        {overflow.inRow < actions.length && (
          <ToolbarOverflowMenu holder={overflow.more}>
            {actions.slice(overflow.inRow).map(({ key, node }) => (
              <Fragment key={key}>{node}</Fragment>
            ))}
          </ToolbarOverflowMenu>
        )}
      </div>
      {askingSignIn && (
        <CloudSignInDialog
          onClose={() => setAskingSignIn(false)}
          onSignIn={() => cloudSync.openSettings()}
        />
      )}
    </div>
  );
}

// One export at a time: the button is disabled while one runs, and a second press that comes
// before the button is redrawn finds the export already taken.
function useCsvExport(setMessage: (text: string, status?: "error") => void) {
  const running = useRef(false);
  const [exporting, setExporting] = useState(false);
  const exportCsv = async (scan: Parameters<typeof exportDriveContents>[0]) => {
    if (running.current) return;
    running.current = true;
    setExporting(true);
    try {
      await exportDriveContents(scan, setMessage);
    } finally {
      running.current = false;
      setExporting(false);
    }
  };
  return { exporting, exportCsv };
}
