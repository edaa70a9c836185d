// Which saved scans the drive duplicates page shows, and in which order.
import type { CatalogueScanSession, MountedDrive } from "../../native/records";
import { isScanPathConnected } from "../../state/paths";
import { sortSessions, type DriveSortKey, type SortDirection } from "../library/libraryOrder";

export interface DriveDuplicateCardOptions {
  sortKey: DriveSortKey;
  direction: SortDirection;
  connectedOnly: boolean;
}

/** Scans with duplicate groups: connected ones first, each part in the library's order. */
export function driveDuplicateCards(
  sessions: readonly CatalogueScanSession[],
  groupCounts: ReadonlyMap<string, number>,
  drives: readonly MountedDrive[],
  options: DriveDuplicateCardOptions,
): CatalogueScanSession[] {
  const withGroups = sessions.filter((session) => (groupCounts.get(session.id) ?? 0) > 0);
  const sorted = sortSessions(withGroups, options.sortKey, options.direction, drives);
  const connected = sorted.filter((session) => isScanPathConnected(session.rootPath, drives));
  if (options.connectedOnly) return connected;
  return [
    ...connected,
    ...sorted.filter((session) => !isScanPathConnected(session.rootPath, drives)),
  ];
}
