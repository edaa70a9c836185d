// What fills the panel under the figures: the first case that applies of an error, the quick
// search's results, the first drives, or a placeholder.
import type { CatalogueSearchMatch, MountedDrive } from "../../native/records";
import { Icon } from "../../ui/Icon";

const DRIVE_ROWS = 3;

export function MenubarContent({
  drives,
  error,
  isLoading,
  isSearching,
  onOpen,
  results,
}: {
  drives: MountedDrive[];
  error: string | null;
  isLoading: boolean;
  isSearching: boolean;
  onOpen: () => void;
  results: CatalogueSearchMatch[];
}) {
  if (error !== null) {
    return (
      <div className="menubar-empty is-error" role="alert">
        <Icon name="warning" />
        <span>{error}</span>
      </div>
    );
  }
  if (isSearching) {
    if (results.length === 0) {
      return (
        <div className="menubar-empty">
          <Icon name="search" />
          <span>No matching files yet</span>
        </div>
      );
    }
    return (
      <ul className="menubar-rows" aria-label="Matching files">
        {results.map(({ entry, session }) => (
          <li key={`${session.id}\u0000${entry.relativePath}`}>
            <button type="button" className="menubar-row" onClick={onOpen}>
              <Icon name="file" />
              <span className="menubar-row-text">
                <span className="menubar-row-title" dir="auto">
                  {entry.fileName}
                </span>
                <span className="menubar-row-detail" dir="auto">
                  {session.nickname || session.rootPath}
                </span>
              </span>
            </button>
          </li>
        ))}
      </ul>
    );
  }
  if (drives.length > 0) {
    return (
      <ul className="menubar-rows" aria-label="Connected drives">
        {drives.slice(0, DRIVE_ROWS).map((drive) => (
          <li key={drive.mountPath}>
            <button type="button" className="menubar-row" onClick={onOpen}>
              <Icon name="drive" />
              <span className="menubar-row-text">
                <span className="menubar-row-title" dir="auto">
                  {drive.name}
                </span>
                <span className="menubar-row-detail" dir="auto">
                  {drive.mountPath}
                </span>
              </span>
            </button>
          </li>
        ))}
      </ul>
    );
  }
  return (
    <div className="menubar-empty">
      <Icon name="drive" />
      <span>{isLoading ? "Loading drives..." : "No drives connected"}</span>
    </div>
  );
}
