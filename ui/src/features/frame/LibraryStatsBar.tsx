import { formatBytes, formatCount } from "../../ui/format";
import { useWindowState } from "../../state/windowState";
import { libraryStats } from "../library/libraryStats";

export function LibraryStatsBar() {
  const { state } = useWindowState();
  const stats = libraryStats(state.savedScans, state.mountedDrives);
  return (
    <dl className="library-stats" aria-label="Local library stats">
      <div>
        <dt>Drives:</dt>
        <dd>{formatCount(stats.drives)}</dd>
      </div>
      <div>
        <dt>Used:</dt>
        <dd>{formatBytes(stats.usedBytes)}</dd>
      </div>
      <div>
        <dt>Free:</dt>
        <dd>{formatBytes(stats.freeBytes)}</dd>
      </div>
    </dl>
  );
}
