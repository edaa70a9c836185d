// The main window's catalogue browser: one store per window, shared by the sidebar, the
// library cards and the browser view through a context.
import {
  createContext,
  useContext,
  useEffect,
  useMemo,
  useSyncExternalStore,
  type RefObject,
} from "react";
import {
  getCatalogueScanSummary,
  listCatalogueDuplicateGroups,
  listCatalogueFolderChildren,
} from "../../native/commands";
import { useWindowState } from "../../state/windowState";
import { folderThumbnails } from "../previews/useFolderThumbnailLoader";
import { linkMediaPreviewToBrowser, mediaPreview } from "../previews/useMediaPreview";
import type { CloudSyncController } from "../workspace/useCloudSyncController";
import {
  createCatalogueBrowser,
  type BrowserState,
  type CatalogueBrowser,
} from "./catalogueBrowser";

const LOADERS = {
  getCatalogueScanSummary,
  listCatalogueDuplicateGroups,
  listCatalogueFolderChildren,
};

export const CatalogueBrowserContext = createContext<CatalogueBrowser | null>(null);

/** Creates the window's browser; the main view provides it. */
export function useCatalogueBrowser(
  search: { clear(): void },
  cloudSync: RefObject<CloudSyncController | null>,
): CatalogueBrowser {
  const { state, dispatch, setMessage } = useWindowState();
  const browser = useMemo(
    () =>
      createCatalogueBrowser(LOADERS, {
        setMessage,
        scanInstalled: (session) => {
          search.clear();
          dispatch({ type: "scanOpened", scanId: session.id });
        },
        allDrivesShown: () => {
          search.clear();
          dispatch({ type: "showLibrary", page: "drives", filter: "all" });
        },
        showLibraryPage: (page) => dispatch({ type: "showLibrary", page, filter: "all" }),
        isSyncRunning: (scanId) => cloudSync.current?.isSyncRunning(scanId) ?? false,
        // The folder duplicate analysis hooks in here; until then the tab shows file groups.
        duplicatesTabShown: () => {},
        markFolderThumbnailWork: (scanId, path) =>
          folderThumbnails.markFolderThumbnailWork(scanId, path),
        openMediaPreview: (entry) => void mediaPreview.handleOpenMediaPreview(entry),
        clearMediaPreview: () => mediaPreview.clearMediaPreview(),
      }),
    [dispatch, setMessage, search, cloudSync],
  );
  useEffect(
    () =>
      linkMediaPreviewToBrowser({
        openSummary: () => browser.getState().activeScanSummary,
        openInspector: () => browser.setInspectorOpen(true),
      }),
    [browser],
  );
  // Another part of the window closed the scan (a drive picked, the library shown).
  const openScanId = state.openScanId;
  useEffect(() => {
    if (openScanId === null) browser.clear();
  }, [browser, openScanId]);
  return browser;
}

export function useBrowserActions(): CatalogueBrowser {
  const browser = useContext(CatalogueBrowserContext);
  if (!browser) throw new Error("useBrowserActions needs the main view's catalogue browser");
  return browser;
}

export function useBrowserState(): BrowserState {
  const browser = useBrowserActions();
  return useSyncExternalStore(browser.subscribe, browser.getState);
}
