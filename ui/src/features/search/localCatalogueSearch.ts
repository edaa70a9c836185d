// The main window's search state as a store the box and the panel subscribe to. Every search
// shares the one command thread with every window and cannot be cancelled, so at most one runs:
// a query settled meanwhile waits, and when the running search answers (then stale) only the
// latest query is sent. An answer applies only while its query is still the current one.
import {
  localSearchMinQueryLength,
  normalizeSearchQuery,
  searchResultId,
  type LocalSearchResult,
} from "./searchLocalCatalogue";

// What the benchmarks count and time: each search sent, and each outcome applied.
export const SEARCH_INVOKED_MARK = "tolvane-search-invoked";
export const SEARCH_SETTLED_MARK = "tolvane-search-settled";
export const SEARCH_FAILED_TEXT = "Could not search local catalogue.";

export interface LocalCatalogueSearchState {
  /** The settled text the box handed over. */
  query: string;
  results: readonly LocalSearchResult[];
  isSearching: boolean;
  lastSettledQuery: string;
  /** Increased by clear: the box empties itself. */
  resetVersion: number;
}

const NO_RESULTS: readonly LocalSearchResult[] = [];

export function initialSearchState(): LocalCatalogueSearchState {
  return {
    query: "",
    results: NO_RESULTS,
    isSearching: false,
    lastSettledQuery: "",
    resetVersion: 0,
  };
}

/** Whether the results panel takes the place of the browser's or the library's content. */
export function shouldShowPanel(state: LocalCatalogueSearchState): boolean {
  return (
    state.query.trim().length >= localSearchMinQueryLength &&
    (state.results.length > 0 || state.lastSettledQuery.length >= localSearchMinQueryLength)
  );
}

function sameIdentities(a: readonly LocalSearchResult[], b: readonly LocalSearchResult[]) {
  return (
    a.length === b.length &&
    a.every((result, i) => searchResultId(result) === searchResultId(b[i]!))
  );
}

export type LocalCatalogueSearch = ReturnType<typeof createLocalCatalogueSearch>;

/** `run` searches one normalised query (the window passes the saved scans it has then). */
export function createLocalCatalogueSearch(run: (q: string) => Promise<LocalSearchResult[]>) {
  let state = initialSearchState();
  const listeners = new Set<() => void>();
  // Each change of the query takes a number; an answer applies only under its own number.
  let generation = 0;
  let isRunning = false;

  function setState(patch: Partial<LocalCatalogueSearchState>) {
    state = { ...state, ...patch };
    for (const listener of listeners) listener();
  }

  function settle(q: string, results: readonly LocalSearchResult[]) {
    setState({
      results: sameIdentities(results, state.results) ? state.results : results,
      lastSettledQuery: q,
      isSearching: false,
    });
    performance.mark(SEARCH_SETTLED_MARK);
  }

  function send(q: string) {
    const mine = generation;
    isRunning = true;
    performance.mark(SEARCH_INVOKED_MARK);
    void run(q)
      .then(
        (results) => {
          if (mine === generation) settle(q, results);
        },
        (error: unknown) => {
          if (mine !== generation) return;
          console.warn(SEARCH_FAILED_TEXT, error);
          settle(q, NO_RESULTS);
        },
      )
      .finally(() => {
        isRunning = false;
        if (mine === generation) return;
        const latest = normalizeSearchQuery(state.query);
        if (latest.length >= localSearchMinQueryLength) send(latest);
      });
  }

  function setQuery(query: string) {
    if (query === state.query) return;
    generation++;
    const q = normalizeSearchQuery(query);
    if (q.length < localSearchMinQueryLength) {
      setState({ query, results: NO_RESULTS, lastSettledQuery: "", isSearching: false });
      return;
    }
    setState({ query, isSearching: true });
    if (!isRunning) send(q);
  }

  function clear() {
    generation++;
    setState({
      query: "",
      results: NO_RESULTS,
      lastSettledQuery: "",
      isSearching: false,
      resetVersion: state.resetVersion + 1,
    });
  }

  return {
    getState: () => state,
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    setQuery,
    clear,
  };
}
