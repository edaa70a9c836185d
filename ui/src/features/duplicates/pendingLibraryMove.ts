// The library's move to the Trash that waits for confirmation, shared by every view of the
// window and dropped when the history is cleared.
import { onScansForgotten } from "../../state/scanHistoryChannel";
import type { PendingDuplicateTrashMove } from "./trash";

type Listener = (pending: PendingDuplicateTrashMove | null) => void;

let pendingMove: PendingDuplicateTrashMove | null = null;
const listeners = new Set<Listener>();

export const pendingLibraryMove = {
  get: () => pendingMove,
  set(next: PendingDuplicateTrashMove | null) {
    pendingMove = next;
    for (const listener of listeners) listener(next);
  },
  subscribe(listener: Listener) {
    listeners.add(listener);
    return () => void listeners.delete(listener);
  },
};

// A cleared history drops a move waiting for confirmation.
onScansForgotten((scanIds) => {
  if (scanIds === "all") pendingLibraryMove.set(null);
});
