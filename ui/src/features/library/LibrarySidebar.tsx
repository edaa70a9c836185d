import type { MountedDrive } from "../../native/records";
import { SidebarScanRow } from "../browser/SidebarScanRow";
import { useWindowState } from "../../state/windowState";
import { sidebarLists } from "./libraryOrder";
import { useDriveLibraryActions } from "./useDriveLibrary";

export function LibrarySidebar() {
  const { state } = useWindowState();
  const { selectDrive } = useDriveLibraryActions();
  const library = state.library;
  const lists = sidebarLists(
    state.savedScans,
    state.mountedDrives,
    library.pendingScans,
    state.settings.workspaceAddedScanIds,
    library.sortKey,
    library.sortDirection,
  );
  const isEmpty = lists.library.length + lists.pending.length + lists.unscanned.length === 0;
  const driveItem = (drive: MountedDrive, note: string, onClick?: () => void) => (
    <li key={`drive-${drive.fingerprint}`}>
      <button type="button" className="sidebar-item" disabled={!onClick} onClick={onClick}>
        <span className="sidebar-item-name" dir="auto" title={drive.name}>
          {drive.name}
        </span>
        <span className="sidebar-item-note">{note}</span>
      </button>
    </li>
  );
  return (
    <>
      <section className="sidebar-section" aria-label="Library">
        <h2 className="sidebar-section-title">Library</h2>
        {isEmpty ? (
          <p className="sidebar-empty">No drives indexed yet.</p>
        ) : (
          <ul className="sidebar-list">
            {lists.library.map((session) => (
              <SidebarScanRow key={session.id} session={session} />
            ))}
            {lists.pending.map((pending) => driveItem(pending.drive, "Scanning"))}
            {lists.unscanned.map((drive) =>
              driveItem(drive, "Not scanned", () => selectDrive(drive)),
            )}
          </ul>
        )}
      </section>
      {lists.workspace.length > 0 && (
        <section className="sidebar-section" aria-label="Workspace">
          <h2 className="sidebar-section-title">Workspace</h2>
          <ul className="sidebar-list">
            {lists.workspace.map((session) => (
              <SidebarScanRow key={session.id} session={session} />
            ))}
          </ul>
        </section>
      )}
    </>
  );
}
