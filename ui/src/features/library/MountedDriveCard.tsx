import type { MountedDrive } from "../../native/records";
import { normalizeRootPath } from "../../state/paths";
import { useWindowState } from "../../state/windowState";
import { CapacityPlaceholder } from "./CapacityPlaceholder";
import { driveCapacityForMountedDrive } from "../catalogue/capacity";
import { DriveCapacityBar } from "./DriveCapacityBar";
import { useDriveLibraryActions } from "./useDriveLibrary";

export function MountedDriveCard({ drive }: { drive: MountedDrive }) {
  const { state } = useWindowState();
  const { ejectDrive, selectDrive } = useDriveLibraryActions();
  const library = state.library;
  const capacity = driveCapacityForMountedDrive(drive);
  const isBusy = library.activeScanId !== null || library.autoScanningDriveFingerprint !== null;
  const isSelected =
    library.scanSelection.source === "mountedDrive" &&
    library.scanSelection.root === normalizeRootPath(drive.mountPath);
  return (
    <article
      className={isSelected ? "drive-card is-selected" : "drive-card"}
      aria-label={drive.name}
    >
      <h3 className="drive-card-name">{drive.name}</h3>
      <p className="drive-card-path" dir="auto">
        {drive.mountPath}
      </p>
      {capacity ? (
        <DriveCapacityBar capacity={capacity} />
      ) : (
        <CapacityPlaceholder value="Reading capacity..." note="calculating" />
      )}
      <p className="drive-card-note">
        No catalogue saved yet. Select this drive to choose what Tolvane should scan.
      </p>
      <div className="drive-card-actions">
        <button type="button" disabled={isBusy} onClick={() => void ejectDrive(drive)}>
          Disconnect Drive
        </button>
        <button
          type="button"
          disabled={isBusy}
          aria-pressed={isSelected}
          onClick={() => selectDrive(drive)}
        >
          Select
        </button>
      </div>
    </article>
  );
}
