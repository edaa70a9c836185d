// The drive review's lists: the catalogue's file groups with the review marks applied, the
// folder groups the interface computed, the groups still to review (those with a chosen or
// queued copy listed after them, so the choice can be taken back) and the one selected.
import type { CatalogueDuplicateGroup } from "../../native/records";
import type { DuplicateMark } from "../../state/scanStore";
import type { FolderDuplicateGroup } from "../catalogue/folderGroups";

export const DUPLICATE_PAGE_SIZE = 20;
export const MIN_VISIBLE_DUPLICATE_GROUPS = 10;

export type DuplicateMarks = Readonly<Record<string, DuplicateMark>>;

export function duplicateGroupKey(
  group: Pick<CatalogueDuplicateGroup, "name" | "sizeBytes" | "paths">,
) {
  return `${group.name}:${group.sizeBytes}:${group.paths.join("|")}`;
}

/** File groups per scan and limit; a smaller limit is served from a larger one. */
export class DuplicateGroupCache {
  private readonly byScan = new Map<string, Map<number, CatalogueDuplicateGroup[]>>();

  get(scanId: string, limit: number): CatalogueDuplicateGroup[] | undefined {
    const limits = this.byScan.get(scanId);
    if (!limits) return undefined;
    const exact = limits.get(limit);
    if (exact) return exact;
    let larger: number | undefined;
    for (const cached of limits.keys()) {
      if (cached > limit && (larger === undefined || cached < larger)) larger = cached;
    }
    return larger === undefined ? undefined : limits.get(larger)!.slice(0, limit);
  }

  set(scanId: string, limit: number, groups: CatalogueDuplicateGroup[]) {
    let limits = this.byScan.get(scanId);
    if (!limits) this.byScan.set(scanId, (limits = new Map()));
    limits.set(limit, groups);
  }

  forget(scanIds: readonly string[] | "all") {
    if (scanIds === "all") this.byScan.clear();
    else for (const id of scanIds) this.byScan.delete(id);
  }
}

export interface ShownDuplicateGroup extends CatalogueDuplicateGroup {
  key: string;
}

export interface DuplicateReviewInput {
  groups: readonly CatalogueDuplicateGroup[];
  folderGroups: readonly FolderDuplicateGroup[];
  /** How many groups of each list are loaded: 20, then 20 more per page. */
  limit: number;
  marks: DuplicateMarks;
  trashPaths: ReadonlySet<string>;
  selectedKey: string | null;
}

/** Why a group is set aside at the end of the list; it opens as any group, to take it back. */
export type SetAsideMark = "Chosen for Trash" | "Queued";

export interface ListedDuplicateGroup extends ShownDuplicateGroup {
  setAside: SetAsideMark | null;
}

export interface DuplicateReview {
  visibleGroups: ShownDuplicateGroup[];
  folderGroups: FolderDuplicateGroup[];
  /** The visible file groups with no copy chosen or queued. */
  groupsToReview: ShownDuplicateGroup[];
  /** The groups to review, then those set aside. */
  listedGroups: ListedDuplicateGroup[];
  selectedGroup: ShownDuplicateGroup | null;
  /** The chosen paths that still belong to a visible file group. */
  trashSelection: string[];
}

const isSettled = (mark: DuplicateMark | undefined) =>
  mark?.status === "dealt_with" || mark?.status === "ignored";

export function duplicateReview(input: DuplicateReviewInput): DuplicateReview {
  const { marks, trashPaths } = input;
  const visibleGroups: ShownDuplicateGroup[] = [];
  for (const group of input.groups) {
    const paths = group.paths.filter((path) => marks[path]?.status !== "confirmed_removed");
    if (paths.length < 2) continue;
    if (paths.every((path) => isSettled(marks[path]))) continue;
    const count = paths.length;
    visibleGroups.push({
      ...group,
      key: duplicateGroupKey(group),
      paths,
      count,
      wastedBytes: group.sizeBytes * Math.max(count - 1, 0),
    });
  }
  const setAsideMark = (group: ShownDuplicateGroup): SetAsideMark | null => {
    if (group.paths.some((path) => trashPaths.has(path))) return "Chosen for Trash";
    if (group.paths.some((path) => marks[path]?.status === "queued_cleanup")) return "Queued";
    return null;
  };
  const marked = visibleGroups.map((group) => ({ ...group, setAside: setAsideMark(group) }));
  const groupsToReview = marked.filter((group) => group.setAside === null);
  const listedGroups = [...groupsToReview, ...marked.filter((group) => group.setAside !== null)];
  const selectedGroup =
    listedGroups.find((group) => group.key === input.selectedKey) ?? groupsToReview[0] ?? null;
  const trashSelection = visibleGroups.flatMap((group) =>
    group.paths.filter((path) => trashPaths.has(path)),
  );
  return {
    visibleGroups,
    folderGroups: input.folderGroups.slice(0, input.limit),
    groupsToReview,
    listedGroups,
    selectedGroup,
    trashSelection,
  };
}

export interface TrashToggle {
  trashPaths: Set<string>;
  /** The group to select next: null for none left. */
  selectedKey: string | null;
}

/**
 * Chooses a path for the Trash, dropping the group's other chosen copy, and moves on to the
 * next group to review (the one before when it was the last); a chosen path is dropped and its
 * group stays selected.
 */
export function toggleTrashPath(
  review: DuplicateReview,
  trashPaths: ReadonlySet<string>,
  group: ShownDuplicateGroup,
  path: string,
): TrashToggle {
  const next = new Set(trashPaths);
  if (next.has(path)) {
    next.delete(path);
    return { trashPaths: next, selectedKey: group.key };
  }
  for (const other of group.paths) next.delete(other);
  next.add(path);
  const list = review.groupsToReview;
  const index = list.findIndex((shown) => shown.key === group.key);
  const after = index < 0 ? null : (list[index + 1] ?? list[index - 1] ?? null);
  return { trashPaths: next, selectedKey: after?.key ?? null };
}

export function hasMoreDuplicateGroups(args: {
  loadedFileGroups: number;
  duplicateGroupCount: number;
  limit: number;
  folderGroupCount: number;
}): boolean {
  return args.loadedFileGroups < args.duplicateGroupCount || args.limit < args.folderGroupCount;
}

/** Few groups left to review and more to load: the next page comes by itself. */
export function shouldLoadMoreDuplicates(
  review: DuplicateReview,
  hasMore: boolean,
  loading: boolean,
): boolean {
  return hasMore && !loading && review.groupsToReview.length < MIN_VISIBLE_DUPLICATE_GROUPS;
}

/** The group whose copies are all chosen or gone: one copy must stay. */
export function groupWithoutKeptCopy(
  review: DuplicateReview,
  trashPaths: ReadonlySet<string>,
): ShownDuplicateGroup | null {
  return (
    review.visibleGroups.find((group) => group.paths.every((path) => trashPaths.has(path))) ?? null
  );
}

export const keepOneCopyText = (name: string) =>
  `Keep at least one copy of ${name} before moving selected files to Trash.`;
