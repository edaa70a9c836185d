// A saved scan's full result as text, for the readers that need every entry (duplicate folder
// groups, uploads). The catalogue's entries arrive as the reply's text and stay text: a
// drive-sized list would freeze the page while parsed or written again.
import {
  getCatalogueScanSummary,
  listCatalogueScanEntriesPageText,
  listCatalogueScanEntriesText,
} from "../../native/commands";
import { readLocalScanResult } from "../../state/scanStore";
import {
  ENTRY_RUN_CHARS,
  entryListRuns,
  lastEntryOfRun,
  scanResultEntryRuns,
} from "./folderAnalysis";
import { getFullScanResult, keptFullScanResult } from "./scanCaches";

const LOADERS = {
  readStoredResult: readLocalScanResult,
  loadSummary: (scanId: string) => getCatalogueScanSummary({ scanId }),
  loadEntriesText: (scanId: string) => listCatalogueScanEntriesText({ scanId }),
};

export function fullScanResultText(scanId: string): Promise<string | null> {
  return getFullScanResult(scanId, LOADERS);
}

// Entries per catalogue page: well under the bridge's 1 MiB threshold for held replies, so a page
// comes back on the script-message transport, with no reading and inflating of a stream on the page's thread.
export const ENTRY_PAGE = 2_000;

/**
 * The full result's entries as runs of whole entries' JSON ("{…},{…}"), in order: the text this
 * window holds, else the catalogue's entries a page at a time, the next page asked for while
 * this one is handed on. A drive-sized list then never stands whole in one reply (twice over
 * while it is read) on the page's thread.
 */
export async function* fullScanResultRuns(scanId: string, runChars = ENTRY_RUN_CHARS) {
  const text =
    keptFullScanResult(scanId) ??
    (await LOADERS.readStoredResult(scanId).then(
      (stored) => (stored ? JSON.stringify(stored) : undefined),
      () => undefined,
    ));
  if (text !== undefined) {
    yield* iterated(scanResultEntryRuns(text, { chars: runChars }));
    return;
  }
  yield* catalogueEntryRuns(scanId, runChars);
}

/** The catalogue's own entries of a scan as runs of whole entries' JSON, a page at a time. */
export async function* catalogueEntryRuns(scanId: string, runChars = ENTRY_RUN_CHARS) {
  const read = (afterPath?: string) =>
    listCatalogueScanEntriesPageText({ scanId, afterPath, limit: ENTRY_PAGE });
  for (let next = read(); ;) {
    const page = await next;
    const list = page.indexOf("[");
    const last = page.lastIndexOf("}");
    if (last < list) return;
    next = read(lastEntryOfRun(page.slice(list + 1, last + 1)).relativePath);
    // An unread page is not left failing unheard when the reader stops early.
    next.catch(() => {});
    yield* iterated(entryListRuns(page, list, { chars: runChars }));
  }
}

function* iterated<T>(iterator: Iterator<T>) {
  for (let next = iterator.next(); !next.done; next = iterator.next()) yield next.value;
}
