import { useWindowState } from "../../state/windowState";
import { formatCount } from "../../ui/format";
import { ScanProgressMeter } from "../scan/ScanProgressMeter";
import { CapacityPlaceholder } from "./CapacityPlaceholder";
import { driveCapacityForMountedDrive } from "../catalogue/capacity";
import type { PendingScan } from "./detection";
import { DriveCapacityBar } from "./DriveCapacityBar";
import { useDriveLibraryActions } from "./useDriveLibrary";

export function PendingScanCard({ pending }: { pending: PendingScan }) {
  const { state } = useWindowState();
  const { cancelActiveScan } = useDriveLibraryActions();
  const { drive } = pending;
  const capacity = driveCapacityForMountedDrive(drive);
  const isLive = state.library.autoScanningDriveFingerprint === drive.fingerprint;
  return (
    <article className="drive-card is-pending" aria-label={drive.name} aria-busy={isLive}>
      <h3 className="drive-card-name">{drive.name}</h3>
      <p className="drive-card-path" dir="auto">
        {drive.mountPath}
      </p>
      {capacity ? (
        <DriveCapacityBar capacity={capacity} />
      ) : (
        <CapacityPlaceholder value="Reading capacity..." note="calculating" />
      )}
      <p className="drive-card-progress">
        {isLive && state.scanProgress
          ? `${formatCount(state.scanProgress.folders)} folders, ${formatCount(state.scanProgress.files)} files discovered`
          : "Scanning folder summary..."}
      </p>
      {isLive && (
        <ScanProgressMeter
          capacity={capacity}
          progress={state.scanProgress}
          startedAt={state.scanStartedAt}
          variant="tile"
          onCancel={() => void cancelActiveScan()}
        />
      )}
      <div className="drive-card-actions">
        <button type="button" disabled title="Available after this scan finishes">
          Disconnect Drive
        </button>
        <button type="button" disabled title="Scan in progress">
          Rescan
        </button>
      </div>
    </article>
  );
}
