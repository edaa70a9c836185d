// What the search box hands over as the query: nothing settles while keys come less than
// 180 ms apart, and under three characters the query empties at once. The box remembers the
// query it handed over, so an empty query it caused itself never wipes the text being typed.
import { localSearchDebounceMs, localSearchMinQueryLength } from "./searchLocalCatalogue";

export type SearchBoxInput = ReturnType<typeof createSearchBoxInput>;

export function createSearchBoxInput(handOver: (query: string) => void) {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let handed = "";

  const cancel = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  const give = (query: string) => {
    handed = query;
    handOver(query);
  };

  return {
    /** The box's text changed. */
    textChanged(text: string) {
      cancel();
      const trimmed = text.trim();
      if (trimmed.length < localSearchMinQueryLength) {
        give("");
        return;
      }
      timer = setTimeout(() => {
        timer = null;
        give(trimmed);
      }, localSearchDebounceMs);
    },
    /** The text the box takes for a query that changed, or null when the box set it itself. */
    textForQuery(query: string): string | null {
      if (query === handed) return null;
      cancel();
      handed = query;
      return query;
    },
    /** The search was cleared: the box empties and forgets a pending query. */
    reset() {
      cancel();
      handed = "";
    },
    dispose: cancel,
  };
}
