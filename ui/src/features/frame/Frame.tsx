import { useRef, type CSSProperties } from "react";
import { useWindowState } from "../../state/windowState";
import { CatalogueBrowser } from "../browser/CatalogueBrowser";
import { DriveLibrary } from "../library/DriveLibrary";
import { useDriveDetection } from "../library/useDriveDetection";
import { useDriveLibraryActions } from "../library/useDriveLibrary";
import { ScanStatusBar } from "../scan/ScanStatusBar";
import { shouldShowPanel } from "../search/localCatalogueSearch";
import { SearchBox } from "../search/SearchBox";
import { SearchResultsPanel } from "../search/SearchResultsPanel";
import { useSearchState } from "../search/useLocalCatalogueSearch";
import { ThumbnailFailureNotice } from "../thumbnails/ThumbnailFailureNotice";
import { LibraryStatsBar } from "./LibraryStatsBar";
import { Sidebar } from "./Sidebar";
import { useShortcuts } from "./useShortcuts";

export function Frame() {
  const { state } = useWindowState();
  const search = useSearchState();
  const searchBox = useRef<HTMLInputElement>(null);
  useShortcuts(searchBox);
  const library = useDriveLibraryActions();
  useDriveDetection(library);
  const bodyStyle = { "--finder-sidebar-width": `${state.sidebarWidth}px` } as CSSProperties;
  return (
    <main className="app-shell">
      <div
        className={state.isResizingSidebar ? "app-body is-resizing-sidebar" : "app-body"}
        style={bodyStyle}
      >
        <Sidebar />
        <div className="main-column">
          <header className="top-bar">
            <SearchBox ref={searchBox} disabled={state.savedScans.length === 0} />
            <div className="top-bar-divider" aria-hidden="true" />
            <LibraryStatsBar />
          </header>
          <ScanStatusBar />
          <ThumbnailFailureNotice
            logs={state.thumbnailJob.failureLogs}
            onDismiss={library.thumbnails.dismissFailures}
          />
          <section className="workspace" aria-label="Drive library">
            {shouldShowPanel(search) ? (
              <SearchResultsPanel state={search} />
            ) : (
              state.libraryPage === "drives" &&
              (state.openScanId !== null ? <CatalogueBrowser /> : <DriveLibrary />)
            )}
          </section>
        </div>
      </div>
    </main>
  );
}
