import { formatCount } from "../../ui/format";
import { useWindowState, type LibraryFilter, type LibraryPage } from "../../state/windowState";
import { libraryCounters } from "../library/libraryOrder";

interface Source {
  label: string;
  page: LibraryPage;
  filter: LibraryFilter;
  count: number;
}

export function LibrarySourcesNav() {
  const { state, dispatch } = useWindowState();
  const { library } = state;
  const openScanCount = state.openScanId
    ? (library.duplicateGroupCounts.get(state.openScanId) ?? 0)
    : 0;
  const counts = libraryCounters(
    state.savedScans,
    state.mountedDrives,
    library.pendingScans,
    library.duplicateGroupCounts,
    openScanCount,
  );
  const sources: Source[] = [
    { label: "All Drives", page: "drives", filter: "all", count: counts.all },
    { label: "Connected", page: "drives", filter: "connected", count: counts.connected },
    { label: "Disconnected", page: "drives", filter: "disconnected", count: counts.disconnected },
    {
      label: "Duplicates",
      page: "driveDuplicates",
      filter: state.libraryFilter,
      count: counts.duplicates,
    },
  ];
  const isActive = (source: Source) => {
    if (state.openScanId !== null) return false;
    if (source.page === "driveDuplicates") return state.libraryPage !== "drives";
    return state.libraryPage === "drives" && state.libraryFilter === source.filter;
  };

  return (
    <nav className="library-sources" aria-label="Library sources">
      {sources.map((source) => (
        <button
          key={source.label}
          type="button"
          className={isActive(source) ? "library-source is-active" : "library-source"}
          aria-current={isActive(source) ? "page" : undefined}
          onClick={() =>
            dispatch({ type: "showLibrary", page: source.page, filter: source.filter })
          }
        >
          <span className="library-source-label">{source.label}</span>
          <span className="library-source-count">{formatCount(source.count)}</span>
        </button>
      ))}
    </nav>
  );
}
