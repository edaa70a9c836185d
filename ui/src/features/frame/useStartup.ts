// Prepares the drive library once per page: the saved scans, then the mounted drives. Whatever
// fails, the library opens on "drives"/"all" and the loading screen goes away.
import { useEffect } from "react";
import { commandErrorText, isNativeBridgeMissing } from "../../native/bridge";
import { listCatalogueScanSessions, listMountedDrives } from "../../native/commands";
import { IDLE_LINE, useWindowState } from "../../state/windowState";

export function useStartup(): void {
  const { dispatch } = useWindowState();
  useEffect(() => {
    let live = true;
    void (async () => {
      try {
        const savedScans = await listCatalogueScanSessions();
        const mountedDrives = await listMountedDrives();
        if (live) dispatch({ type: "startupFinished", savedScans, mountedDrives });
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
  }, [dispatch]);
}
