// Files the catalogue finds on two or more drives: the loaded groups, the marks that hide their
// members, the comparison of the copies and the queued cleanup across the library. The check
// reads every entry of every scan, so it can be stopped; a stopped or failed check keeps the
// groups shown before, but only while the saved scans are those they were loaded for.
import { useSyncExternalStore } from "react";
import {
  cancelCatalogueQuery,
  getLocalDisplayThumbnails,
  getLocalThumbnails,
  listCatalogueCrossDriveDuplicateGroups,
  listCatalogueFolderChildren,
} from "../../native/commands";
import type {
  CatalogueCrossDriveDuplicateGroup,
  CatalogueCrossDriveDuplicateMember,
  CatalogueEntry,
  CatalogueScanSession,
  MountedDrive,
  ScanThumbnail,
} from "../../native/records";
import { isScanPathConnected } from "../../state/paths";
import { onScanSaved, onScansForgotten } from "../../state/scanHistoryChannel";
import { isPreviewableEntry } from "../previews/previewable";
import { DUPLICATE_PAGE_SIZE } from "./groups";
import type { LibraryDuplicateCleanupStates } from "./marks";

export const CROSS_DRIVE_LOAD_FAILED = "Could not load cross-drive duplicates.";
export const CROSS_DRIVE_STOPPED = "Cross-drive duplicate check stopped.";
/** The native listing answers at most this many groups, whatever the limit asked for. */
export const CROSS_DRIVE_GROUP_CAP = 100;
const HIDING_STATUSES = new Set(["queued_cleanup", "dealt_with", "confirmed_removed"]);

/**
 * The groups left to review under the marks. `reviewScanId` names a drive whose queued copies are
 * being reviewed: they stay listed, and their groups come first.
 */
export function filterCrossDriveGroupsByMarks(
  groups: readonly CatalogueCrossDriveDuplicateGroup[],
  marks: LibraryDuplicateCleanupStates,
  limit: number,
  reviewScanId: string | null = null,
): CatalogueCrossDriveDuplicateGroup[] {
  const reviewed: CatalogueCrossDriveDuplicateGroup[] = [];
  const others: CatalogueCrossDriveDuplicateGroup[] = [];
  for (const group of groups) {
    const status = (member: CatalogueCrossDriveDuplicateMember) =>
      marks[member.scanId]?.[member.relativePath]?.status;
    const underReview = (member: CatalogueCrossDriveDuplicateMember) =>
      member.scanId === reviewScanId && status(member) === "queued_cleanup";
    const members = group.members.filter(
      (member) => underReview(member) || !HIDING_STATUSES.has(status(member) ?? ""),
    );
    // Copies already removed, dealt with or queued do not hold a kept group on the list.
    if (members.every((member) => status(member) === "ignored")) continue;
    const count = members.length;
    const driveCount = new Set(members.map((member) => member.scanId)).size;
    if (count > 1 && driveCount > 1) {
      (members.some(underReview) ? reviewed : others).push({
        ...group,
        members,
        count,
        driveCount,
        wastedBytes: group.sizeBytes * Math.max(count - 1, 0),
      });
    }
  }
  return [...reviewed, ...others].slice(0, limit);
}

export interface QueuedDuplicateAttention {
  session: CatalogueScanSession;
  paths: string[];
}

export interface QueuedCleanup {
  /** The first connected scan with queued paths. */
  attention: QueuedDuplicateAttention | null;
  /** Queued paths on connected scans. */
  attentionCount: number;
  /** Queued paths on every scan. */
  queuedTotal: number;
}

export function queuedCleanup(
  savedScans: readonly CatalogueScanSession[],
  marks: LibraryDuplicateCleanupStates,
  mountedDrives: readonly MountedDrive[],
): QueuedCleanup {
  let attention: QueuedDuplicateAttention | null = null;
  let attentionCount = 0;
  let queuedTotal = 0;
  for (const session of savedScans) {
    const items = marks[session.id] ?? {};
    const paths = Object.keys(items).filter((path) => items[path]?.status === "queued_cleanup");
    if (paths.length === 0) continue;
    queuedTotal += paths.length;
    if (!isScanPathConnected(session.rootPath, mountedDrives)) continue;
    attentionCount += paths.length;
    attention ??= { session, paths };
  }
  return { attention, attentionCount, queuedTotal };
}

export interface DuplicateComparisonItem {
  member: CatalogueCrossDriveDuplicateMember;
  entry: CatalogueEntry | null;
  thumbnail: ScanThumbnail | null;
}

/** Connected members first, then by drive name in the locale's order. */
export function orderComparisonItems<T extends { member: CatalogueCrossDriveDuplicateMember }>(
  items: readonly T[],
): T[] {
  return [...items].sort((a, b) => {
    if (a.member.isDriveConnected !== b.member.isDriveConnected) {
      return a.member.isDriveConnected ? -1 : 1;
    }
    return a.member.driveName.localeCompare(b.member.driveName);
  });
}

export function parentFolderOf(relativePath: string): string {
  const cut = relativePath.lastIndexOf("/");
  return cut < 0 ? "." : relativePath.slice(0, cut);
}

const comparisonCache = new Map<string, DuplicateComparisonItem[]>();

export async function loadDuplicateComparisonItems(
  group: CatalogueCrossDriveDuplicateGroup,
): Promise<DuplicateComparisonItem[]> {
  const cached = comparisonCache.get(group.key);
  if (cached) return cached;
  let items: DuplicateComparisonItem[];
  try {
    items = [];
    for (const member of group.members) {
      const children = await listCatalogueFolderChildren({
        scanId: member.scanId,
        folderPath: parentFolderOf(member.relativePath),
      });
      const entry = children.find((child) => child.relativePath === member.relativePath) ?? null;
      let thumbnail: ScanThumbnail | null = null;
      if (entry && isPreviewableEntry(entry)) {
        const args = { scanId: member.scanId, relativePaths: [member.relativePath] };
        const primary = await getLocalThumbnails(args);
        const found = primary.length > 0 ? primary : await getLocalDisplayThumbnails(args);
        thumbnail = found[0]?.thumbnail ?? null;
      }
      items.push({ member, entry, thumbnail });
    }
  } catch (error) {
    console.warn("Could not load duplicate comparison details", error);
    items = group.members.map((member) => ({ member, entry: null, thumbnail: null }));
  }
  const ordered = orderComparisonItems(items);
  comparisonCache.set(group.key, ordered);
  return ordered;
}

export interface CrossDriveState {
  groups: CatalogueCrossDriveDuplicateGroup[];
  limit: number;
  /** The saved scans the groups were loaded for, as a key; null when none are loaded. */
  loadedFor: string | null;
  loading: boolean;
  /** The saved scans of the last check that was stopped or failed: not retried on its own. */
  unansweredFor: string | null;
  selectedKey: string | null;
  /** The drive whose queued copies the attention banner's Review asked to see. */
  reviewScanId: string | null;
}

const INITIAL: CrossDriveState = {
  groups: [],
  limit: DUPLICATE_PAGE_SIZE,
  loadedFor: null,
  loading: false,
  unansweredFor: null,
  selectedKey: null,
  reviewScanId: null,
};

export const savedScansKey = (savedScans: readonly { id: string }[]) =>
  savedScans
    .map((scan) => scan.id)
    .sort()
    .join("\n");

export interface CrossDriveLoads {
  list: typeof listCatalogueCrossDriveDuplicateGroups;
  cancel: typeof cancelCatalogueQuery;
  newRequestId: () => string;
}

export function createCrossDriveStore(loads: CrossDriveLoads) {
  let state = INITIAL;
  let running: { requestId: string; done: Promise<string | null> } | null = null;
  const listeners = new Set<() => void>();
  const update = (patch: Partial<CrossDriveState>) => {
    state = { ...state, ...patch };
    for (const listener of listeners) listener();
  };
  return {
    get: () => state,
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    /** Loads the groups; a request while one runs waits for it. Answers a line to show, or null. */
    async load(limit: number, scansKey: string): Promise<string | null> {
      if (running) return running.done;
      const requestId = loads.newRequestId();
      update({ loading: true });
      const done = (async () => {
        try {
          const groups = await loads.list({ limit, requestId });
          update({ groups, limit, loadedFor: scansKey, unansweredFor: null });
          return null;
        } catch (error) {
          update({ unansweredFor: scansKey });
          return error === CROSS_DRIVE_STOPPED ? CROSS_DRIVE_STOPPED : CROSS_DRIVE_LOAD_FAILED;
        } finally {
          running = null;
          update({ loading: false });
        }
      })();
      running = { requestId, done };
      return done;
    },
    /** Stops the running check; the groups shown before stay. */
    async stop() {
      if (running) await loads.cancel({ requestId: running.requestId }).catch(() => {});
    },
    select: (selectedKey: string | null) => update({ selectedKey }),
    /** Lists a drive's queued copies first, the first of them selected once listed. */
    review: (reviewScanId: string) => update({ reviewScanId, selectedKey: null }),
    endReview() {
      if (state.reviewScanId !== null) update({ reviewScanId: null });
    },
    /** Asked for again after a stopped or failed check: the next page shown runs it. */
    retry() {
      if (state.unansweredFor !== null) update({ unansweredFor: null });
    },
    /** The saved scans changed: groups naming a scan that is gone must not stay on screen. */
    forget() {
      comparisonCache.clear();
      update({
        groups: [],
        loadedFor: null,
        limit: DUPLICATE_PAGE_SIZE,
        unansweredFor: null,
        selectedKey: null,
      });
    },
    /** The history is gone: nothing of it is shown. */
    clear() {
      comparisonCache.clear();
      update({ ...INITIAL });
    },
  };
}

export const crossDriveStore = createCrossDriveStore({
  list: listCatalogueCrossDriveDuplicateGroups,
  cancel: cancelCatalogueQuery,
  newRequestId: () => crypto.randomUUID(),
});

onScansForgotten((scanIds) => {
  if (scanIds === "all") crossDriveStore.clear();
  else crossDriveStore.forget();
});
onScanSaved(() => crossDriveStore.forget());

export function useCrossDriveState(): CrossDriveState {
  return useSyncExternalStore(crossDriveStore.subscribe, crossDriveStore.get);
}
