// The main window's search: one store per window, shared by the top bar's box, the frame that
// swaps the panel in and the browser that clears it, through a context.
import { createContext, useContext, useEffect, useMemo, useRef, useSyncExternalStore } from "react";
import { useWindowState } from "../../state/windowState";
import {
  createLocalCatalogueSearch,
  type LocalCatalogueSearch,
  type LocalCatalogueSearchState,
} from "./localCatalogueSearch";
import { LOCAL_SEARCH_LIMIT, searchLocalCatalogue } from "./searchLocalCatalogue";

export const LocalCatalogueSearchContext = createContext<LocalCatalogueSearch | null>(null);

/** Creates the window's search over the saved scans it lists; the main view provides it. */
export function useLocalCatalogueSearch(): LocalCatalogueSearch {
  const { state } = useWindowState();
  const savedScans = useRef(state.savedScans);
  useEffect(() => {
    savedScans.current = state.savedScans;
  }, [state.savedScans]);
  return useMemo(
    () =>
      createLocalCatalogueSearch((q) =>
        searchLocalCatalogue(LOCAL_SEARCH_LIMIT, q, savedScans.current),
      ),
    [],
  );
}

export function useSearchActions(): LocalCatalogueSearch {
  const search = useContext(LocalCatalogueSearchContext);
  if (!search) throw new Error("useSearchActions needs the main view's search");
  return search;
}

export function useSearchState(): LocalCatalogueSearchState {
  const search = useSearchActions();
  return useSyncExternalStore(search.subscribe, search.getState);
}
