// Which cards the library shows, in which group and order, and the sidebar's lists and counters.
import type { CatalogueScanSession, MountedDrive } from "../../native/records";
import {
  driveNameFromPath,
  isFolderScanSession,
  isLocalFilesystemPath,
  isScanPathConnected,
  isWorkspaceScanSession,
  matchingDriveForPath,
} from "../../state/paths";
import type { DriveSortKey, SortDirection } from "../../state/driveLibraryState";
import type { LibraryFilter } from "../../state/windowState";
import { driveCapacityForSession } from "../catalogue/capacity";
import { driveColorRank } from "./driveColors";
import { hasSavedScanOnDrive, type PendingScan } from "./detection";

export type { DriveSortKey, SortDirection } from "../../state/driveLibraryState";

export const DRIVE_SORT_OPTIONS: readonly { key: DriveSortKey; label: string }[] = [
  { key: "name", label: "Name" },
  { key: "color", label: "Color" },
  { key: "totalSize", label: "Total Size" },
  { key: "freeSpace", label: "Free Space" },
  { key: "usedSpace", label: "Used Space" },
  { key: "lastScanned", label: "Last Scanned" },
];

export const SIDEBAR_LIST_LIMIT = 12;

export function sortButtonTitle(key: DriveSortKey, direction: SortDirection): string {
  const label = DRIVE_SORT_OPTIONS.find((option) => option.key === key)?.label ?? key;
  return `Sort: ${label}, ${direction === "asc" ? "ascending" : "descending"}`;
}

// A folder is there while the drive holding it is mounted or it is on this computer, as its
// rescan has it; a whole volume only while it is mounted.
export function isConnectedSession(
  session: CatalogueScanSession,
  drives: readonly MountedDrive[],
): boolean {
  if (isFolderScanSession(session, drives)) return isScanPathConnected(session.rootPath, drives);
  return matchingDriveForPath(session.rootPath, drives) !== undefined;
}

function compareNames(a: CatalogueScanSession, b: CatalogueScanSession): number {
  return driveNameFromPath(a.rootPath).localeCompare(driveNameFromPath(b.rootPath));
}

function sizeKey(
  key: "totalSize" | "freeSpace" | "usedSpace",
  session: CatalogueScanSession,
  drives: readonly MountedDrive[],
): number {
  const capacity = driveCapacityForSession(session, drives);
  if (!capacity) return 0;
  if (key === "totalSize") return capacity.totalBytes;
  if (key === "freeSpace") return capacity.availableBytes;
  return Math.max(capacity.totalBytes - capacity.availableBytes, 0);
}

export function sortSessions(
  sessions: readonly CatalogueScanSession[],
  key: DriveSortKey,
  direction: SortDirection,
  drives: readonly MountedDrive[],
): CatalogueScanSession[] {
  const sign = direction === "asc" ? 1 : -1;
  const compare = (a: CatalogueScanSession, b: CatalogueScanSession): number => {
    if (key === "color") {
      const rankA = driveColorRank(a.color);
      const rankB = driveColorRank(b.color);
      // No colour stays last and equal ranks stay by name, whichever the direction.
      if (rankA === null || rankB === null) {
        if (rankA !== rankB) return rankA === null ? 1 : -1;
        return compareNames(a, b);
      }
      return rankA === rankB ? compareNames(a, b) : sign * (rankA - rankB);
    }
    let result: number;
    if (key === "name") result = compareNames(a, b);
    else if (key === "lastScanned") result = Date.parse(a.scannedAt) - Date.parse(b.scannedAt);
    else result = sizeKey(key, a, drives) - sizeKey(key, b, drives);
    if (!Number.isFinite(result) || result === 0) result = compareNames(a, b);
    return sign * result;
  };
  return [...sessions].sort(compare);
}

export interface LibraryGroups {
  connected: CatalogueScanSession[];
  disconnected: CatalogueScanSession[];
}

export function groupSessions(
  sessions: readonly CatalogueScanSession[],
  drives: readonly MountedDrive[],
  key: DriveSortKey,
  direction: SortDirection,
): LibraryGroups {
  const connected: CatalogueScanSession[] = [];
  const disconnected: CatalogueScanSession[] = [];
  for (const session of sessions) {
    (isConnectedSession(session, drives) ? connected : disconnected).push(session);
  }
  return {
    connected: sortSessions(connected, key, direction, drives),
    disconnected: sortSessions(disconnected, key, direction, drives),
  };
}

/** Automatic scans of drives that hold no saved scan, and mounted drives with neither. */
export function unsavedDriveCards(
  sessions: readonly CatalogueScanSession[],
  drives: readonly MountedDrive[],
  pendingScans: readonly PendingScan[],
): { pending: PendingScan[]; unscanned: MountedDrive[] } {
  const pending = pendingScans.filter((scan) => !hasSavedScanOnDrive(scan.drive, sessions));
  const unscanned = drives.filter(
    (drive) =>
      !hasSavedScanOnDrive(drive, sessions) &&
      !pendingScans.some((scan) => scan.drive.fingerprint === drive.fingerprint),
  );
  return { pending, unscanned };
}

// The scans of "/" and of drive letters: neither folder scans nor on a mounted volume.
function isLocalScan(session: CatalogueScanSession, drives: readonly MountedDrive[]): boolean {
  return !isFolderScanSession(session, drives) && isLocalFilesystemPath(session.rootPath);
}

export interface LibraryViewOptions {
  filter: LibraryFilter;
  sortKey: DriveSortKey;
  direction: SortDirection;
  showLocalScans: boolean;
}

export type LibraryEmptyState =
  | { kind: "noneConnected"; title: string; text: string }
  | { kind: "emptyLibrary"; title: string; text: string }
  | { kind: "noMatch"; title: string };

export interface LibraryView {
  connected: CatalogueScanSession[];
  pending: PendingScan[];
  unscanned: MountedDrive[];
  disconnected: CatalogueScanSession[];
  empty: LibraryEmptyState | null;
}

export function libraryView(
  sessions: readonly CatalogueScanSession[],
  drives: readonly MountedDrive[],
  pendingScans: readonly PendingScan[],
  options: LibraryViewOptions,
): LibraryView {
  const shown = options.showLocalScans
    ? sessions
    : sessions.filter((session) => !isLocalScan(session, drives));
  const groups = groupSessions(shown, drives, options.sortKey, options.direction);
  const cards = unsavedDriveCards(sessions, drives, pendingScans);
  const hideConnected = options.filter === "disconnected";
  const hideDisconnected = options.filter === "connected";
  const view: LibraryView = {
    connected: hideConnected ? [] : groups.connected,
    pending: hideConnected ? [] : cards.pending,
    unscanned: hideConnected ? [] : cards.unscanned,
    disconnected: hideDisconnected ? [] : groups.disconnected,
    empty: null,
  };
  const count =
    view.connected.length + view.pending.length + view.unscanned.length + view.disconnected.length;
  if (count > 0) return view;
  if (options.filter === "connected") {
    view.empty = {
      kind: "noneConnected",
      title: "No drives connected",
      text: "Connect a drive to scan",
    };
  } else if (sessions.length === 0 && cards.pending.length === 0 && cards.unscanned.length === 0) {
    view.empty = {
      kind: "emptyLibrary",
      title: "No drives logged yet",
      text: "Connect a drive or choose a folder to start building your local catalogue.",
    };
  } else {
    view.empty = { kind: "noMatch", title: "No drives match this filter." };
  }
  return view;
}

export interface SidebarLists {
  library: CatalogueScanSession[];
  pending: PendingScan[];
  unscanned: MountedDrive[];
  workspace: CatalogueScanSession[];
}

// A scan synced only to the user's own cloud stays in the library: the workspace holds pulled
// scans and those the user added to it.
export function sidebarLists(
  sessions: readonly CatalogueScanSession[],
  drives: readonly MountedDrive[],
  pendingScans: readonly PendingScan[],
  workspaceAddedScanIds: readonly string[],
  sortKey: DriveSortKey,
  direction: SortDirection,
): SidebarLists {
  const groups = groupSessions(sessions, drives, sortKey, direction);
  const ordered = [...groups.connected, ...groups.disconnected];
  const cards = unsavedDriveCards(sessions, drives, pendingScans);
  const added = new Set(workspaceAddedScanIds);
  const isInWorkspace = (session: CatalogueScanSession) =>
    isWorkspaceScanSession(session) || added.has(session.id);
  return {
    library: ordered.filter((session) => !isInWorkspace(session)).slice(0, SIDEBAR_LIST_LIMIT),
    pending: cards.pending,
    unscanned: cards.unscanned,
    workspace: ordered.filter(isInWorkspace).slice(0, SIDEBAR_LIST_LIMIT),
  };
}

export interface LibraryCounters {
  all: number;
  connected: number;
  disconnected: number;
  duplicates: number;
}

export function libraryCounters(
  sessions: readonly CatalogueScanSession[],
  drives: readonly MountedDrive[],
  pendingScans: readonly PendingScan[],
  duplicateGroupCounts: ReadonlyMap<string, number>,
  openScanDuplicateCount: number,
): LibraryCounters {
  const connectedScans = sessions.filter((session) => isConnectedSession(session, drives)).length;
  const cards = unsavedDriveCards(sessions, drives, pendingScans);
  let duplicates = 0;
  for (const session of sessions) duplicates += duplicateGroupCounts.get(session.id) ?? 0;
  return {
    all: sessions.length,
    connected: connectedScans + cards.pending.length + cards.unscanned.length,
    disconnected: sessions.length - connectedScans,
    duplicates: duplicates === 0 ? openScanDuplicateCount : duplicates,
  };
}
