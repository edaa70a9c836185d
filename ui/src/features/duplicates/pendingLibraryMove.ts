// The library's move to the Trash that waits for confirmation, shared by every view of the
// window and dropped when the history is cleared.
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

/** A cleared history drops a move waiting for confirmation. */
export const forgetPendingMove = () => pendingLibraryMove.set(null);
