// Keeps the main window's drive list current while the library is shown: a pass at once and
// every 500 ms, on focus and when the page becomes visible, and twice on each native
// "mounted-drives-changed" event.
import { useEffect, useMemo } from "react";
import { useNativeEvent } from "../../native/events";
import { usePolling } from "../../native/polling";
import { createDetectionScheduler, DETECTION_INTERVAL_MS } from "./detectionScheduler";
import type { DriveLibrary } from "./useDriveLibrary";

export function useDriveDetection(library: DriveLibrary): void {
  const { refreshMountedDrives, mountedDrivesChanged } = library;
  const scheduler = useMemo(
    () => createDetectionScheduler(() => refreshMountedDrives({ silent: true })),
    [refreshMountedDrives],
  );
  useEffect(() => () => scheduler.stop(), [scheduler]);

  usePolling(() => scheduler.pass(), DETECTION_INTERVAL_MS, true, "Could not list mounted drives.");

  useEffect(() => {
    const onFocus = () => void scheduler.pass();
    const onVisibility = () => void scheduler.pass();
    window.addEventListener("focus", onFocus);
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      window.removeEventListener("focus", onFocus);
      document.removeEventListener("visibilitychange", onVisibility);
    };
  }, [scheduler]);

  useNativeEvent<null>("mounted-drives-changed", () => {
    mountedDrivesChanged();
    scheduler.drivesChanged();
  });
}
