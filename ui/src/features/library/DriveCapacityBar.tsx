import { formatBytes } from "../../ui/format";
import { driveCapacityLevel, type DriveCapacity } from "../catalogue/capacity";

export function DriveCapacityBar({ capacity }: { capacity: DriveCapacity }) {
  const free = `${formatBytes(capacity.availableBytes)} free of ${formatBytes(capacity.totalBytes)}`;
  return (
    <div className="drive-capacity" data-level={driveCapacityLevel(capacity)} title={free}>
      {/* The label sits beside the bar: over the fill it could not be read in either theme. */}
      <div className="drive-capacity-meter">
        <div className="drive-capacity-track">
          <div className="drive-capacity-fill" style={{ width: `${capacity.usedPercent}%` }} />
        </div>
        <span className="drive-capacity-label">{Math.round(100 - capacity.usedPercent)}% free</span>
      </div>
      <div className="drive-capacity-figures">
        <span>{formatBytes(capacity.totalBytes)}</span>
        <span>{formatBytes(capacity.availableBytes)} free</span>
      </div>
    </div>
  );
}
