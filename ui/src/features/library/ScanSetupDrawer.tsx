import { normalizeRootPath } from "../../state/paths";
import { useWindowState } from "../../state/windowState";
import { formatBytes, formatCount } from "../../ui/format";
import { DEFAULT_BUTTON, useModalDialog } from "../../ui/useModalDialog";
import type { SyncProgress } from "../workspace/syncMessages";
import { meterCapacityForPath } from "../scan/meter";
import { ScanProgressMeter } from "../scan/ScanProgressMeter";
import { useSearchActions } from "../search/useLocalCatalogueSearch";
import { useDriveLibraryActions } from "./useDriveLibrary";

export function ScanSetupDrawer() {
  const { state } = useWindowState();
  const {
    selectDrive,
    chooseFolder,
    cancelSelection,
    closeScanSetup,
    startSelectedScan,
    cancelActiveScan,
  } = useDriveLibraryActions();
  const search = useSearchActions();
  // Closing the panel also empties the search field.
  const close = () => {
    closeScanSetup();
    search.clear();
  };
  const dialog = useModalDialog({ label: "New scan", onCancel: close });
  const { scanSelection: selection, activeScanId, autoScanningDriveFingerprint } = state.library;
  const isWorking = activeScanId !== null || autoScanningDriveFingerprint !== null;
  const hasSelection = selection.source !== "none";
  const selectedCapacity = meterCapacityForPath(selection.path, state.mountedDrives);
  return (
    <div className="scan-setup-backdrop" onClick={close}>
      <aside {...dialog} className="scan-setup" onClick={(event) => event.stopPropagation()}>
        <header className="scan-setup-header">
          <h2>New scan</h2>
          <button type="button" className="icon-button" aria-label="Close" onClick={close}>
            ×
          </button>
        </header>
        <p>
          Select a drive below or{" "}
          <button
            type="button"
            className="link-button"
            disabled={isWorking}
            onClick={() => void chooseFolder()}
          >
            choose a folder
          </button>
        </p>
        <section aria-label="Detected drives">
          <h3>Detected drives</h3>
          {state.mountedDrives.length === 0 ? (
            <p className="scan-setup-empty">No mounted drives detected yet.</p>
          ) : (
            state.mountedDrives.map((drive) => {
              const checked =
                selection.source === "mountedDrive" &&
                selection.root === normalizeRootPath(drive.mountPath);
              const showFree =
                drive.totalBytes != null && drive.totalBytes > 0 && drive.availableBytes != null;
              return (
                <label key={drive.fingerprint} className="scan-setup-row">
                  <input
                    type="checkbox"
                    className="check-box"
                    checked={checked}
                    disabled={isWorking}
                    onChange={() => selectDrive(drive)}
                  />
                  <span className="scan-setup-row-name" dir="auto">
                    {drive.name}
                  </span>
                  <span className="scan-setup-row-path" dir="auto">
                    {drive.mountPath}
                  </span>
                  {showFree && (
                    <span className="scan-setup-row-free">
                      {formatBytes(drive.availableBytes!)} free of {formatBytes(drive.totalBytes!)}
                    </span>
                  )}
                </label>
              );
            })
          )}
          {selection.source === "localFolder" && (
            <label className="scan-setup-row">
              <input type="checkbox" className="check-box" checked onChange={cancelSelection} />
              <span className="scan-setup-row-name">Selected folder</span>
              <span className="scan-setup-row-path" dir="auto">
                {selection.path}
              </span>
            </label>
          )}
        </section>
        {state.cloudSync.activeIds.length > 0 ? (
          <div className="scan-setup-activity">
            <strong>Syncing metadata...</strong>
            <p>{uploadActivityText(state.cloudSync.progress)}</p>
          </div>
        ) : (
          isWorking && (
            <div className="scan-setup-activity">
              <strong>Scanning this folder...</strong>
              <p>Building a local metadata index. Original files stay on the drive.</p>
              <ScanProgressMeter
                capacity={selectedCapacity}
                progress={state.scanProgress}
                startedAt={state.scanStartedAt}
                onCancel={() => void cancelActiveScan()}
              />
            </div>
          )
        )}
        <footer className="scan-setup-actions">
          <button type="button" disabled={!hasSelection || isWorking} onClick={cancelSelection}>
            Cancel
          </button>
          <button
            type="button"
            {...DEFAULT_BUTTON}
            disabled={!hasSelection || selection.path === "" || isWorking}
            onClick={() => void startSelectedScan()}
          >
            {isWorking ? "Scanning..." : "Start Scan"}
          </button>
        </footer>
      </aside>
    </div>
  );
}

function uploadActivityText(progress: SyncProgress | null): string {
  if (!progress || progress.total === 0) return "Uploading catalogue metadata to cloud.";
  return `Uploaded ${formatCount(progress.uploaded)} of ${formatCount(progress.total)} entries.`;
}
