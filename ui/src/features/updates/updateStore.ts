// The update state outside React: the dialog subscribes to it, so a download's progress
// messages re-render the dialog alone and never the main view that owns the checks.
import {
  INITIAL_UPDATE_STATE,
  updateReducer,
  type UpdateAction,
  type UpdateState,
} from "./updatePrompt";

export interface UpdateStore {
  getState: () => UpdateState;
  dispatch: (action: UpdateAction) => void;
  subscribe: (listener: () => void) => () => void;
}

export function createUpdateStore(): UpdateStore {
  let state = INITIAL_UPDATE_STATE;
  const listeners = new Set<() => void>();
  return {
    getState: () => state,
    dispatch(action) {
      const next = updateReducer(state, action);
      if (next === state) return;
      state = next;
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
  };
}
