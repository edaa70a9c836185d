import { matchingDriveForPath } from "../../state/paths";
import { useWindowState } from "../../state/windowState";
import "./library.css";
import { libraryView } from "./libraryOrder";
import { LibraryToolbar } from "./LibraryToolbar";
import { MountedDriveCard } from "./MountedDriveCard";
import { PendingScanCard } from "./PendingScanCard";
import { SavedScanCard } from "./SavedScanCard";
import { ScanSetupDrawer } from "./ScanSetupDrawer";
import { useDriveLibraryActions } from "./useDriveLibrary";

export function DriveLibrary() {
  const { state } = useWindowState();
  const { openScanSetup } = useDriveLibraryActions();
  const library = state.library;
  const view = libraryView(state.savedScans, state.mountedDrives, library.pendingScans, {
    filter: state.libraryFilter,
    sortKey: library.sortKey,
    direction: library.sortDirection,
    showLocalScans: library.showLocalScans,
  });
  const hasConnected = view.connected.length + view.pending.length + view.unscanned.length > 0;
  return (
    <div className="drive-library">
      <header className="drive-library-header">
        <h1>Drive library</h1>
        <LibraryToolbar />
      </header>
      {hasConnected && (
        <section className="drive-group" aria-label="Connected">
          <h2>Connected</h2>
          <div className="drive-grid">
            {view.connected.map((session) => (
              <SavedScanCard
                key={session.id}
                session={session}
                drive={matchingDriveForPath(session.rootPath, state.mountedDrives)}
              />
            ))}
            {view.pending.map((pending) => (
              <PendingScanCard key={pending.drive.fingerprint} pending={pending} />
            ))}
            {view.unscanned.map((drive) => (
              <MountedDriveCard key={drive.fingerprint} drive={drive} />
            ))}
          </div>
        </section>
      )}
      {view.disconnected.length > 0 && (
        <section className="drive-group" aria-label="Disconnected">
          <h2>Disconnected</h2>
          <div className="drive-grid">
            {view.disconnected.map((session) => (
              <SavedScanCard key={session.id} session={session} drive={undefined} />
            ))}
          </div>
        </section>
      )}
      {view.empty && (
        <div className="drive-library-empty">
          <h2>{view.empty.title}</h2>
          {"text" in view.empty && <p>{view.empty.text}</p>}
          {view.empty.kind === "emptyLibrary" && (
            <button type="button" onClick={openScanSetup}>
              Open Scan Setup
            </button>
          )}
        </div>
      )}
      {library.isScanSetupOpen && state.openScanId === null && <ScanSetupDrawer />}
    </div>
  );
}
