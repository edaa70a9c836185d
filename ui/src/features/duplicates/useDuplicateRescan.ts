import { useCallback, useState } from "react";
import { useWindowState } from "../../state/windowState";
import { useBrowserActions } from "../browser/useCatalogueBrowser";
import { useDriveLibraryActions } from "../library/useDriveLibrary";
import { runDuplicateRescan } from "./runDuplicateRescan";

/** The rescan of the open drive and whether its dialog shows. */
export function useDuplicateRescan(rootPath: string | null) {
  const { state, setMessage } = useWindowState();
  const library = useDriveLibraryActions();
  const browser = useBrowserActions();
  const [rescanning, setRescanning] = useState(false);
  const mountedDrives = state.mountedDrives;
  const rescan = useCallback(
    () =>
      runDuplicateRescan(rootPath, {
        mountedDrives,
        startLocalScan: library.startLocalScan,
        openSavedScan: (session, initialTab) => browser.openSavedScan(session, { initialTab }),
        setRescanning,
        setMessage,
      }),
    [rootPath, mountedDrives, library, browser, setMessage],
  );
  return { rescan, rescanning };
}

export type DuplicateRescan = ReturnType<typeof useDuplicateRescan>;
