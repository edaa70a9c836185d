import type { CatalogueScanSession, MountedDrive } from "../../native/records";
import {
  driveDisplayName,
  drivePathDisplay,
  driveTilePathDisplay,
  isFolderScanSession,
  isScanPathConnected,
  normalizeRootPath,
} from "../../state/paths";
import { ScanProgressMeter } from "../scan/ScanProgressMeter";
import { useWindowState } from "../../state/windowState";
import { formatBytes, formatCount, formatDateTime } from "../../ui/format";
import { CapacityPlaceholder } from "./CapacityPlaceholder";
import { driveCapacityForSession } from "../catalogue/capacity";
import { DriveCapacityBar } from "./DriveCapacityBar";
import { driveAccent } from "./driveColors";
import { isConnectedSession } from "./libraryOrder";
import { useBrowserActions } from "../browser/useCatalogueBrowser";
import { useDriveLibraryActions } from "./useDriveLibrary";
import { CloudSyncButton } from "../workspace/CloudSyncButton";
import { AddToWorkspaceButton } from "../workspace/share/AddToWorkspaceButton";

export function SavedScanCard({
  session,
  drive,
}: {
  session: CatalogueScanSession;
  /** The exact mounted drive of a connected volume scan. */
  drive: MountedDrive | undefined;
}) {
  const { state } = useWindowState();
  const { ejectDrive, rescanDrive, cancelActiveScan, openDriveDetails, requestDeleteDrive } =
    useDriveLibraryActions();
  const browser = useBrowserActions();
  const library = state.library;
  const capacity = driveCapacityForSession(session, state.mountedDrives);
  const indexed = library.indexedBytes.get(session.id);
  const previews =
    session.previewEntries.length > 0
      ? session.previewEntries
      : (library.previewFolders.get(session.id) ?? []);
  const isBusy = library.activeScanId !== null || library.autoScanningDriveFingerprint !== null;
  // Roots compare without letter case, so "Photos" and "PHOTOS" both show the running scan.
  const isBeingScanned =
    library.activeScanId !== null &&
    state.scanPath !== null &&
    normalizeRootPath(state.scanPath) === normalizeRootPath(session.rootPath);
  const connected = isScanPathConnected(session.rootPath, state.mountedDrives);
  const accent = driveAccent(session.color, isConnectedSession(session, state.mountedDrives));
  const duplicateGroups = library.duplicateGroupCounts.get(session.id) ?? 0;
  const isDeleting = library.deletingScanIds.has(session.id);
  return (
    <article
      className="drive-card"
      aria-label={driveDisplayName(session)}
      style={accent ? { borderTopColor: accent } : undefined}
    >
      <h3 className="drive-card-name" title={driveDisplayName(session)}>
        {driveDisplayName(session)}
      </h3>
      <p className="drive-card-path" dir="auto" title={drivePathDisplay(session.rootPath)}>
        {driveTilePathDisplay(session.rootPath)}
      </p>
      {capacity ? (
        <DriveCapacityBar capacity={capacity} />
      ) : drive ? (
        <CapacityPlaceholder value="Reading capacity..." note="calculating" />
      ) : indexed !== undefined ? (
        <CapacityPlaceholder value={formatBytes(indexed)} note="indexed" />
      ) : (
        <CapacityPlaceholder value="Capacity unavailable" note="rescan" />
      )}
      {previews.length > 0 && <p className="drive-card-previews">{previews.join(", ")}</p>}
      {isDeleting ? (
        <p className="drive-card-scanned">Deleting…</p>
      ) : isBeingScanned ? (
        <ScanProgressMeter
          capacity={capacity}
          progress={state.scanProgress}
          startedAt={state.scanStartedAt}
          variant="tile"
          onCancel={() => void cancelActiveScan()}
        />
      ) : (
        <p className="drive-card-scanned">
          <span>Last scanned</span> <time>{formatDateTime(session.scannedAt)}</time>
        </p>
      )}
      <fieldset className="drive-card-actions" disabled={isDeleting}>
        <button type="button" disabled={isBeingScanned} onClick={() => openDriveDetails(session)}>
          Edit
        </button>
        <button
          type="button"
          disabled={isBeingScanned}
          onClick={() => void browser.openSavedScan(session)}
        >
          Details
        </button>
        <button
          type="button"
          disabled={duplicateGroups === 0}
          title={duplicateGroupsTitle(duplicateGroups)}
          aria-label={duplicateGroupsTitle(duplicateGroups)}
          onClick={() => void browser.openSavedScan(session, { initialTab: "duplicates" })}
        >
          Duplicates
        </button>
        <AddToWorkspaceButton session={session} />
        <CloudSyncButton session={session} place="tile" driveName={driveDisplayName(session)} />
        {drive && (
          <button type="button" disabled={isBusy} onClick={() => void ejectDrive(drive)}>
            Disconnect Drive
          </button>
        )}
        {isBeingScanned ? (
          <button type="button" onClick={() => void cancelActiveScan()}>
            Stop scan
          </button>
        ) : (
          <button
            type="button"
            disabled={!connected || isBusy}
            title={
              !connected
                ? "Reconnect this drive or restore this folder to rescan"
                : isFolderScanSession(session, state.mountedDrives)
                  ? "Rescan folder"
                  : "Rescan drive"
            }
            onClick={() => void rescanDrive(session)}
          >
            Rescan
          </button>
        )}
        <button type="button" onClick={() => requestDeleteDrive(session)}>
          Delete scan
        </button>
      </fieldset>
    </article>
  );
}

function duplicateGroupsTitle(count: number): string {
  if (count === 0) return "No duplicates found";
  return `${formatCount(count)} ${count === 1 ? "duplicate group" : "duplicate groups"}`;
}
