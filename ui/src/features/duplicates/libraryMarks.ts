// The review marks of every saved scan, read by the attention banner, the queued total, the
// cross-drive filter and the drive review. One store per window, reloaded from the scan store
// whenever the saved scans change or a mark is stored.
import { useSyncExternalStore } from "react";
import { onScansForgotten } from "../../state/scanHistoryChannel";
import { refreshLibraryDuplicateCleanupStates, type LibraryDuplicateCleanupStates } from "./marks";

let states: LibraryDuplicateCleanupStates = {};
let generation = 0;
const listeners = new Set<() => void>();

function publish(next: LibraryDuplicateCleanupStates) {
  states = next;
  for (const listener of listeners) listener();
}

export const libraryMarks = {
  get: () => states,
  subscribe(listener: () => void) {
    listeners.add(listener);
    return () => listeners.delete(listener);
  },
  /** Shows a change at once, before it is stored. */
  set(scanId: string, items: LibraryDuplicateCleanupStates[string]) {
    const next = { ...states };
    if (Object.keys(items).length > 0) next[scanId] = items;
    else delete next[scanId];
    publish(next);
  },
  /** Reads every saved scan's marks back; a later reload wins over an earlier one. */
  async reload(scanIds: readonly string[]) {
    const mine = ++generation;
    let loaded: LibraryDuplicateCleanupStates;
    try {
      loaded = await refreshLibraryDuplicateCleanupStates(scanIds);
    } catch (error) {
      console.warn("Could not load duplicate cleanup marks.", error);
      return;
    }
    if (mine === generation) publish(loaded);
  },
  clear() {
    generation += 1;
    publish({});
  },
};

// A cleared history has no marks left; a deleted scan's marks go with the next reload.
onScansForgotten((scanIds) => {
  if (scanIds === "all") libraryMarks.clear();
});

export function useLibraryMarks(): LibraryDuplicateCleanupStates {
  return useSyncExternalStore(libraryMarks.subscribe, libraryMarks.get);
}
