import { IDLE_LINE, useWindowState } from "../../state/windowState";
import { isThumbnailJobRunning } from "../thumbnails/thumbnailJob";
import { statusBarSyncButton } from "../workspace/syncMessages";
import { useCloudSync } from "../workspace/useCloudSyncController";
import "./scan.css";
import { meterCapacityForPath, readMeter } from "./meter";
import { readStatusBar } from "./statusBar";
import { useNow } from "./useNow";

export function ScanStatusBar() {
  const { state } = useWindowState();
  const scanning = state.status === "scanning";
  const now = useNow(scanning && state.scanStartedAt !== null);
  const capacity = meterCapacityForPath(state.library.scanSelection.path, state.mountedDrives);
  const job = state.thumbnailJob;
  const cloudSync = useCloudSync();
  const { activeIds, pausedIds, progress } = state.cloudSync;
  const firstSync = activeIds[0] ?? null;
  const syncPaused = firstSync !== null && pausedIds.includes(firstSync);
  const syncButton =
    firstSync === null
      ? null
      : statusBarSyncButton({
          paused: syncPaused,
          pausedByLocalWorkOnly: cloudSync.isCloudSyncPausedByLocalWorkOnly(firstSync),
        });
  const reading = readStatusBar({
    status: state.status,
    message: state.message,
    idleLine: IDLE_LINE,
    scanPercent: scanning
      ? readMeter(capacity, state.scanProgress, state.scanStartedAt, now).percent
      : null,
    thumbnails: {
      running: isThumbnailJobRunning(job),
      processed: job.progress?.processed ?? 0,
      totalCandidates: job.progress?.totalCandidates ?? 0,
    },
    upload:
      firstSync === null && progress === null
        ? null
        : {
            running: firstSync !== null || progress !== null,
            paused: syncPaused,
            uploaded: progress?.uploaded ?? 0,
            total: progress?.total ?? 0,
          },
    background: state.library.deletingScanIds.size > 0,
  });
  return (
    <div className="status-bar" data-tone={reading.tone} aria-label="Status">
      <strong className="status-bar-headline">{reading.headline}</strong>
      <div className="status-line" role="status" data-status={state.status}>
        {reading.text}
      </div>
      {syncButton && firstSync !== null && (
        <button
          type="button"
          className="status-bar-sync-button"
          title={syncButton.title}
          aria-label={syncButton.label}
          onClick={() => cloudSync.handleToggleCloudSyncPause(firstSync)}
        >
          {syncButton.title}
        </button>
      )}
      {reading.bar && (
        <div
          className={
            reading.bar.value === null ? "status-bar-meter is-indeterminate" : "status-bar-meter"
          }
          role="progressbar"
          aria-label="Activity progress"
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={reading.bar.value === null ? undefined : Math.round(reading.bar.value)}
        >
          <span style={{ width: `${reading.bar.value ?? 100}%` }} />
        </div>
      )}
    </div>
  );
}
