import { formatBytes } from "../../ui/format";
import { driveCapacityLevel, type DriveCapacity } from "./capacity";

export function DriveCapacityBar({ capacity }: { capacity: DriveCapacity }) {
  const free = `${formatBytes(capacity.availableBytes)} free of ${formatBytes(capacity.totalBytes)}`;
  return (
    <div className="drive-capacity" data-level={driveCapacityLevel(capacity)} title={free}>
      <div className="drive-capacity-track">
        <div className="drive-capacity-fill" style={{ width: `${capacity.usedPercent}%` }} />
        <span className="drive-capacity-label">{Math.round(100 - capacity.usedPercent)}% free</span>
      </div>
      <div className="drive-capacity-figures">
        <span>{formatBytes(capacity.totalBytes)}</span>
        <span>{formatBytes(capacity.availableBytes)} free</span>
      </div>
    </div>
  );
}
