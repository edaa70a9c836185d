// Prepares the drive library once per page; whatever fails, the library opens on
// "drives"/"all" and the loading screen goes away.
import { useEffect, useRef } from "react";
import type { DriveLibrary } from "../library/useDriveLibrary";

export function useStartup(library: DriveLibrary): void {
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void library.prepareDriveLibrary();
  }, [library]);
}
