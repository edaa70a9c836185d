import type { ScanProgress } from "../../native/records";
import "./scan.css";
import { readMeter, type MeterCapacity } from "./meter";
import { useNow } from "./useNow";

export function ScanProgressMeter({
  capacity,
  progress,
  startedAt,
  variant = "default",
  onCancel,
}: {
  capacity: MeterCapacity | null;
  progress: ScanProgress | null;
  startedAt: number | null;
  variant?: "default" | "tile";
  /** The Stop button's action: the library cancels the running scan. */
  onCancel: () => void;
}) {
  const now = useNow(startedAt !== null);
  const meter = readMeter(capacity, progress, startedAt, now);
  const width = `${Math.round(meter.percent)}%`;
  const bar = (
    <div
      className={meter.hasProgress ? "scan-meter-bar" : "scan-meter-bar is-indeterminate"}
      role="progressbar"
      aria-label="Metadata scan progress"
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={meter.hasProgress ? Math.round(meter.percent) : undefined}
    >
      <span style={{ width: meter.hasProgress ? width : "100%" }} />
    </div>
  );
  if (variant === "tile") {
    return (
      <div className="scan-meter is-tile">
        <div className="scan-meter-head">
          <span>Scanning metadata</span>
          <strong>{meter.label}</strong>
        </div>
        {bar}
      </div>
    );
  }
  return (
    <div className="scan-meter">
      <div className="scan-meter-head">
        <strong className="scan-meter-title">{meter.title}</strong>
        <span className="scan-meter-percent">{meter.label}</span>
        <button
          type="button"
          className="scan-meter-stop"
          aria-label="Stop scan"
          title="Stop scan"
          onClick={onCancel}
        >
          ×
        </button>
      </div>
      {bar}
      <p className="scan-meter-detail">{meter.detail}</p>
      <p className="scan-meter-elapsed">{meter.elapsedText}</p>
      {progress?.currentPath && <p className="scan-meter-path">{progress.currentPath}</p>}
    </div>
  );
}
