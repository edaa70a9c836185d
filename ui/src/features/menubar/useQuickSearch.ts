// The panel's name search over every saved scan. Searches share the one command thread with
// every window, so at most one runs at a time: keys typed meanwhile only move the pending
// query, and the latest one is sent when the running search answers.
import { useEffect, useRef, useState } from "react";
import { searchCatalogueEntries } from "../../native/commands";
import type { CatalogueSearchMatch } from "../../native/records";

export const QUICK_SEARCH_LIMIT = 6;
export const QUICK_SEARCH_MIN_LENGTH = 2;
// What the benchmarks count and time: each search sent, and the first frame after results change.
export const SEARCH_SENT_MARK = "tolvane-quick-search-sent";
export const RESULTS_SHOWN_MARK = "tolvane-quick-search-shown";

export type SearchFunction = (query: string) => Promise<CatalogueSearchMatch[]>;

export interface QuickSearchScheduler {
  setQuery(query: string): void;
  dispose(): void;
}

/**
 * Calls `show` with the results of the current query: none under two characters, the answer
 * of a search only while the query is still the one it answered, none after a failure.
 */
export function createQuickSearchScheduler(
  search: SearchFunction,
  show: (results: CatalogueSearchMatch[]) => void,
): QuickSearchScheduler {
  let current = "";
  let running: string | null = null;
  let disposed = false;

  const send = (query: string) => {
    running = query;
    search(query)
      .catch((): CatalogueSearchMatch[] => [])
      .then((results) => {
        running = null;
        if (disposed) return;
        if (current === query) show(results);
        else if (current.length >= QUICK_SEARCH_MIN_LENGTH) send(current);
      });
  };

  return {
    setQuery(query) {
      current = query.trim();
      if (current.length < QUICK_SEARCH_MIN_LENGTH) show([]);
      else if (running === null) send(current);
    },
    dispose() {
      disposed = true;
    },
  };
}

const searchAllScans: SearchFunction = (query) => {
  performance.mark(SEARCH_SENT_MARK);
  return searchCatalogueEntries({ query, limit: QUICK_SEARCH_LIMIT, scanId: null });
};

export function useQuickSearch() {
  const [query, setQueryText] = useState("");
  const [results, setResults] = useState<CatalogueSearchMatch[]>([]);
  const scheduler = useRef<QuickSearchScheduler | null>(null);

  useEffect(() => {
    const made = createQuickSearchScheduler(searchAllScans, setResults);
    scheduler.current = made;
    return () => made.dispose();
  }, []);
  useEffect(() => {
    const frame = requestAnimationFrame(() => performance.mark(RESULTS_SHOWN_MARK));
    return () => cancelAnimationFrame(frame);
  }, [results]);

  const setQuery = (text: string) => {
    setQueryText(text);
    scheduler.current?.setQuery(text);
  };
  return { query, setQuery, results, isSearching: query.trim().length >= QUICK_SEARCH_MIN_LENGTH };
}
