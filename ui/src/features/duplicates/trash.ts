// Moving chosen duplicates to the Trash: the checks before the confirmation, the dialog's
// texts, the move and what its answer means. A path the drive no longer holds counts as
// removed, so a stale catalogue never blocks the review. The cross-drive review uses it too.
import type { TrashMoveResult } from "../../native/records";
import type { DuplicateReview } from "./groups";
import { groupWithoutKeptCopy, keepOneCopyText } from "./groups";

export const SETTING_OFF_TEXT =
  "Enable Duplicate cleanup assistant in Settings before moving files to Trash.";
export const NO_SCAN_ROOT_TEXT = "Open a saved scan before moving duplicate items to Trash.";
export const DISCONNECTED_TEXT = "Reconnect this drive before moving duplicate items to Trash.";
export const NOTHING_CHOSEN_TEXT = "Select duplicate files or folders to move to Trash.";
export const MOVE_FAILED_TEXT = "Could not move duplicate item to Trash.";

export interface PendingDuplicateTrashMove {
  relativePaths: string[];
  rootPath: string;
  /** Absent: the open scan. */
  scanId?: string;
}

export type TrashMoveCheck =
  | { kind: "openSettings"; message: string }
  | { kind: "refused"; message: string }
  | { kind: "confirm"; pending: PendingDuplicateTrashMove };

export function checkDuplicateTrashMove(args: {
  cleanupEnabled: boolean;
  rootPath: string | null;
  connected: boolean;
  review: DuplicateReview;
  trashPaths: ReadonlySet<string>;
}): TrashMoveCheck {
  if (!args.cleanupEnabled) return { kind: "openSettings", message: SETTING_OFF_TEXT };
  if (!args.rootPath) return { kind: "refused", message: NO_SCAN_ROOT_TEXT };
  if (!args.connected) return { kind: "refused", message: DISCONNECTED_TEXT };
  const chosen = args.review.trashSelection;
  if (chosen.length === 0) return { kind: "refused", message: NOTHING_CHOSEN_TEXT };
  const unkept = groupWithoutKeptCopy(args.review, args.trashPaths);
  if (unkept) return { kind: "refused", message: keepOneCopyText(unkept.name) };
  return { kind: "confirm", pending: { relativePaths: chosen, rootPath: args.rootPath } };
}

export interface TrashButtonState {
  disabled: boolean;
  title: string;
}

// The setting and the drive speak before the selection does.
export function trashButtonState(args: {
  cleanupEnabled: boolean;
  connected: boolean;
  busy: boolean;
  count: number;
}): TrashButtonState {
  const { count } = args;
  const disabled = count === 0 || !args.cleanupEnabled || !args.connected || args.busy;
  let title: string;
  if (!args.cleanupEnabled) title = "Enable Duplicate cleanup assistant in Settings";
  else if (!args.connected) title = "Reconnect this drive to move duplicates to Trash";
  else if (count === 0) title = "Select duplicate items to move to Trash";
  else title = `Move ${count} selected duplicate ${count === 1 ? "item" : "items"} to Trash`;
  return { disabled, title };
}

export const DIALOG_PATH_LIMIT = 5;

export interface TrashDialogText {
  title: string;
  body: string;
  countText: string;
  /** Null when the chosen paths free nothing the loaded groups know of. */
  freeingBytes: number | null;
  shownPaths: string[];
  moreText: string | null;
}

export function trashDialogText(
  pending: PendingDuplicateTrashMove,
  groups: readonly { paths: readonly string[]; sizeBytes: number }[],
): TrashDialogText {
  const count = pending.relativePaths.length;
  const one = count === 1;
  const sizeOf = new Map<string, number>();
  for (const group of groups) for (const path of group.paths) sizeOf.set(path, group.sizeBytes);
  const bytes = pending.relativePaths.reduce((sum, path) => sum + (sizeOf.get(path) ?? 0), 0);
  const rest = count - DIALOG_PATH_LIMIT;
  return {
    title: `Move ${one ? "this item" : "selected items"} to Trash?`,
    body:
      `Tolvane will move the selected duplicate ${one ? "item" : "items"} to the system Trash ` +
      "on the connected drive. This is not a permanent delete, but you should confirm you want " +
      "to keep another copy.",
    countText: `${count} ${one ? "file" : "files"}`,
    freeingBytes: bytes > 0 ? bytes : null,
    shownPaths: pending.relativePaths.slice(0, DIALOG_PATH_LIMIT),
    moreText: rest > 0 ? `and ${rest} more...` : null,
  };
}

const MISSING_MARKS = [
  "only existing files or folders can be moved to trash",
  "no such file",
  "not found",
  "os error 2",
];

export function isAlreadyMissingTrashError(error: string | null): boolean {
  const lower = (error ?? "").toLowerCase();
  return MISSING_MARKS.some((mark) => lower.includes(mark));
}

export interface TrashMoveSummary {
  moved: string[];
  alreadyMissing: string[];
  /** Moved or already missing: removed from the review for good. */
  resolved: string[];
  failed: number;
  message: string;
}

/** What a move achieved; nothing resolved throws the first item's error. */
export function summarizeTrashMoveResult(result: TrashMoveResult): TrashMoveSummary {
  const moved: string[] = [];
  const alreadyMissing: string[] = [];
  let failed = 0;
  for (const item of result.items) {
    if (item.status === "moved") moved.push(item.relativePath);
    else {
      failed += 1;
      if (isAlreadyMissingTrashError(item.error)) alreadyMissing.push(item.relativePath);
    }
  }
  const resolved = [...moved, ...alreadyMissing];
  if (resolved.length === 0) throw new Error(result.items[0]?.error || MOVE_FAILED_TEXT);
  const missing = alreadyMissing.length;
  let message: string;
  if (failed > missing) {
    message =
      `Moved ${moved.length} duplicate item(s) to Trash; cleared ${missing} already-missing ` +
      `item(s); ${failed - missing} failed.`;
  } else if (missing > 0) {
    message = `Cleared ${missing} already-missing duplicate item(s). Rescan to refresh the catalogue.`;
  } else {
    message = `Moved ${moved.length} duplicate item(s) to Trash. Audit log updated.`;
  }
  return { moved, alreadyMissing, resolved, failed, message };
}

export interface TrashMoveSteps {
  openScanId: string | null;
  move: (args: { rootPath: string; relativePaths: string[] }) => Promise<TrashMoveResult>;
  /** Stores "confirmed_removed" on the paths of the scan. */
  storeRemoved: (scanId: string, paths: string[]) => Promise<void>;
  /** The move's scan is open: mark the paths and drop them from the Trash selection. */
  showRemoved: (paths: string[]) => void;
  reloadLibraryMarks: () => Promise<void>;
  setMessage: (text: string) => void;
  closeDialog: () => void;
}

export async function handleConfirmMoveDuplicateToTrash(
  pending: PendingDuplicateTrashMove | null,
  steps: TrashMoveSteps,
): Promise<void> {
  const scanId = pending?.scanId ?? steps.openScanId;
  if (!pending || !scanId) {
    steps.closeDialog();
    return;
  }
  const { relativePaths, rootPath } = pending;
  steps.setMessage(`Moving ${relativePaths.length} duplicate item(s) to Trash...`);
  try {
    let result: TrashMoveResult;
    try {
      result = await steps.move({ rootPath, relativePaths });
    } catch {
      // The native side refused the whole call (the root is gone or cannot be resolved).
      throw new Error(MOVE_FAILED_TEXT);
    }
    const summary = summarizeTrashMoveResult(result);
    await steps.storeRemoved(scanId, summary.resolved);
    if (scanId === steps.openScanId) steps.showRemoved(summary.resolved);
    await steps.reloadLibraryMarks();
    steps.setMessage(summary.message);
  } catch (error) {
    steps.setMessage(error instanceof Error && error.message ? error.message : MOVE_FAILED_TEXT);
  } finally {
    steps.closeDialog();
  }
}
