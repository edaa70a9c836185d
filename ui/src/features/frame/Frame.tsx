import { useEffect, useMemo, useRef, type CSSProperties } from "react";
import { useWindowState } from "../../state/windowState";
import { DriveLibrary } from "../library/DriveLibrary";
import { useDriveDetection } from "../library/useDriveDetection";
import { useDriveLibraryActions } from "../library/useDriveLibrary";
import { ScanStatusBar } from "../scan/ScanStatusBar";
import { shouldShowPanel } from "../search/localCatalogueSearch";
import { SearchBox } from "../search/SearchBox";
import { SearchResultsPanel } from "../search/SearchResultsPanel";
import { useSearchState } from "../search/useLocalCatalogueSearch";
import { ThumbnailFailureNotice } from "../thumbnails/ThumbnailFailureNotice";
import { BrowserWithDuplicates } from "../duplicates/BrowserWithDuplicates";
import { CrossDrivePage } from "../duplicates/CrossDrivePage";
import { DriveDuplicatesPage } from "../duplicates/DriveDuplicatesPage";
import { DuplicateTrashDialog } from "../duplicates/DuplicateTrashDialog";
import { libraryMarks } from "../duplicates/libraryMarks";
import { QueuedCleanupBanner } from "../duplicates/QueuedCleanupBanner";
import { useLibraryDuplicates } from "../duplicates/useLibraryDuplicates";
import { DeleteDriveDialog } from "../library/DeleteDriveDialog";
import { DriveDetailsForm } from "../library/DriveDetailsForm";
import { DriveFieldDialog } from "../library/DriveFieldDialog";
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
  const duplicates = useLibraryDuplicates();
  const scanIdsKey = useMemo(
    () => state.savedScans.map((scan) => scan.id).join("\n"),
    [state.savedScans],
  );
  // Every saved scan's marks, read again whenever the saved scans change.
  useEffect(() => {
    void libraryMarks.reload(scanIdsKey === "" ? [] : scanIdsKey.split("\n"));
  }, [scanIdsKey]);
  const edit = state.library.detailsEdit;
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
          <QueuedCleanupBanner duplicates={duplicates} />
          <ThumbnailFailureNotice
            logs={state.thumbnailJob.failureLogs}
            onDismiss={library.thumbnails.dismissFailures}
          />
          <section className="workspace" aria-label="Drive library">
            {shouldShowPanel(search) ? (
              <SearchResultsPanel state={search} />
            ) : state.openScanId !== null ? (
              <BrowserWithDuplicates library={library} />
            ) : state.libraryPage === "driveDuplicates" ? (
              <DriveDuplicatesPage duplicates={duplicates} />
            ) : state.libraryPage === "crossDriveDuplicates" ? (
              <CrossDrivePage duplicates={duplicates} />
            ) : (
              <DriveLibrary />
            )}
          </section>
        </div>
      </div>
      <DeleteDriveDialog />
      {edit &&
        (edit.field === "all" ? (
          <DriveDetailsForm
            key={edit.session.id}
            session={edit.session}
            saving={state.library.isSavingDetails}
          />
        ) : (
          <DriveFieldDialog
            key={`${edit.session.id}:${edit.field}`}
            session={edit.session}
            field={edit.field}
            saving={state.library.isSavingDetails}
          />
        ))}
      {duplicates.pending && (
        <DuplicateTrashDialog
          pending={duplicates.pending}
          groups={[]}
          busy={duplicates.working}
          onCancel={duplicates.cancelMove}
          onConfirm={() => void duplicates.confirmMove()}
        />
      )}
    </main>
  );
}
