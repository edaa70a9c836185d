import { useState } from "react";
import { driveDisplayName, driveTilePathDisplay } from "../../state/paths";
import { useWindowState } from "../../state/windowState";
import { formatBytes, formatCount, formatDateTime } from "../../ui/format";
import { useBrowserActions } from "../browser/useCatalogueBrowser";
import { driveDuplicateCards } from "./driveDuplicateCards";
import { LibraryDuplicatesToolbar } from "./LibraryDuplicatesToolbar";
import type { useLibraryDuplicates } from "./useLibraryDuplicates";

export function DriveDuplicatesPage({
  duplicates,
}: {
  duplicates: ReturnType<typeof useLibraryDuplicates>;
}) {
  const { state } = useWindowState();
  const browser = useBrowserActions();
  const [connectedOnly, setConnectedOnly] = useState(false);
  const library = state.library;
  const cards = driveDuplicateCards(
    state.savedScans,
    library.duplicateGroupCounts,
    state.mountedDrives,
    { sortKey: library.sortKey, direction: library.sortDirection, connectedOnly },
  );
  return (
    <div className="drive-library" aria-label="Drive duplicate pages">
      <LibraryDuplicatesToolbar
        duplicates={duplicates}
        connectedOnly={connectedOnly}
        onConnectedOnly={setConnectedOnly}
      />
      {cards.length === 0 ? (
        <p className="drive-library-empty">No duplicate groups found in saved drive scans yet.</p>
      ) : (
        <div className="drive-grid">
          {cards.map((session) => (
            <article key={session.id} className="drive-card" aria-label={driveDisplayName(session)}>
              <h3 className="drive-card-name">{driveDisplayName(session)}</h3>
              <p className="drive-card-path" dir="auto">
                {driveTilePathDisplay(session.rootPath)}
              </p>
              <dl className="browser-facts">
                <div>
                  <dt>Potential waste</dt>
                  <dd>{formatBytes(library.duplicateWastedBytes.get(session.id) ?? 0)}</dd>
                </div>
                <div>
                  <dt>Files</dt>
                  <dd>{formatCount(library.duplicateGroupCounts.get(session.id) ?? 0)}</dd>
                </div>
                <div>
                  <dt>Last scanned</dt>
                  <dd>{formatDateTime(session.scannedAt)}</dd>
                </div>
              </dl>
              <button
                type="button"
                onClick={() =>
                  void browser.openSavedScan(session, {
                    initialTab: "duplicates",
                    returnToLibraryTab: "driveDuplicates",
                  })
                }
              >
                Review duplicates
              </button>
            </article>
          ))}
        </div>
      )}
    </div>
  );
}
