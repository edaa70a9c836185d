// The review marks ("queued_cleanup", "dealt_with", "ignored", "confirmed_removed") of the open
// scan and of every saved scan, keyed by relative path. Changes show at once and are stored
// after; a failed store is undone by reading the marks back.
import {
  readDuplicateMarks,
  setDuplicateMark,
  type DuplicateMark,
  type DuplicateMarkStatus,
} from "../../state/scanStore";

export type DuplicateCleanupItems = Record<string, DuplicateMark>;
/** Scan id → its marks. */
export type LibraryDuplicateCleanupStates = Record<string, DuplicateCleanupItems>;

/** The marks with `status` set on `paths` (none removes them), for showing before storing. */
export function withDuplicateMarks(
  items: DuplicateCleanupItems,
  paths: readonly string[],
  status: DuplicateMarkStatus | null,
  now = new Date().toISOString(),
): DuplicateCleanupItems {
  const next = { ...items };
  for (const path of paths) {
    if (status) next[path] = { status, updatedAt: now };
    else delete next[path];
  }
  return next;
}

export async function duplicateCleanupItems(scanId: string): Promise<DuplicateCleanupItems> {
  return (await readDuplicateMarks(scanId)).items;
}

/** Stores one status on every path, one write each. */
export async function storeDuplicateMarks(
  scanId: string,
  paths: readonly string[],
  status: DuplicateMarkStatus | null,
): Promise<void> {
  for (const path of paths) await setDuplicateMark(scanId, path, status);
}

/** The marks of every saved scan; empty when there are none. */
export async function refreshLibraryDuplicateCleanupStates(
  scanIds: readonly string[],
): Promise<LibraryDuplicateCleanupStates> {
  const states: LibraryDuplicateCleanupStates = {};
  for (const scanId of scanIds) {
    const items = await duplicateCleanupItems(scanId);
    if (Object.keys(items).length > 0) states[scanId] = items;
  }
  return states;
}
