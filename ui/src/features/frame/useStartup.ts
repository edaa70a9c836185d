// Prepares the drive library once per page: the saved scans (with uploads an ended process
// left running marked interrupted, in the main window only), then the mounted drives. Whatever
// fails, the library opens on "drives"/"all" and the loading screen goes away.
import { useEffect } from "react";
import { commandErrorText, isNativeBridgeMissing } from "../../native/bridge";
import { listCatalogueScanSessions, listMountedDrives } from "../../native/commands";
import { markInterruptedCloudSyncs } from "../../state/scanStore";
import { IDLE_LINE, useWindowState } from "../../state/windowState";
import type { WindowMode } from "../../windowMode";

export const INTERRUPTED_SYNC_LINE =
  "A previous cloud sync was interrupted. Click the cloud icon to resume it.";

export function useStartup(mode: Exclude<WindowMode, "menubar">): void {
  const { dispatch } = useWindowState();
  useEffect(() => {
    let live = true;
    void (async () => {
      try {
        const loaded = await listCatalogueScanSessions();
        const savedScans = mode === "main" ? await markInterruptedCloudSyncs(loaded) : loaded;
        const message = savedScans !== loaded ? INTERRUPTED_SYNC_LINE : undefined;
        const mountedDrives = await listMountedDrives();
        if (live) dispatch({ type: "startupFinished", savedScans, mountedDrives, message });
      } catch (error) {
        const message = isNativeBridgeMissing(error)
          ? IDLE_LINE
          : commandErrorText(error, "Could not prepare drive library.");
        if (live) dispatch({ type: "startupFinished", message });
      }
    })();
    return () => {
      live = false;
    };
  }, [dispatch, mode]);
}
