// A saved scan's full result as text, for the readers that need every entry (duplicate folder
// groups, uploads). The catalogue's entries arrive as the reply's text and stay text: a
// drive-sized list would freeze the page while parsed or written again.
import {
  getCatalogueScanSummary,
  listCatalogueScanEntriesPageText,
  listCatalogueScanEntriesText,
} from "../../native/commands";
import { readLocalScanResult } from "../../state/scanStore";
import { lastEntryOfRun, scanResultEntryRuns } from "../duplicates/folderAnalysis";
import { getFullScanResult, keptFullScanResult } from "./scanCaches";

const LOADERS = {
  readStoredResult: readLocalScanResult,
  loadSummary: (scanId: string) => getCatalogueScanSummary({ scanId }),
  loadEntriesText: (scanId: string) => listCatalogueScanEntriesText({ scanId }),
};

export function fullScanResultText(scanId: string): Promise<string | null> {
  return getFullScanResult(scanId, LOADERS);
}

/** Entries per catalogue page: a few megabytes of text, read in a few tens of milliseconds. */
export const ENTRY_PAGE = 25_000;
const RUN_CHARS = 1 << 22;

/**
 * The full result's entries as runs of whole entries' JSON ("{…},{…}"), in order: the text this
 * window holds, else the catalogue's entries a page at a time. A drive-sized list then never
 * stands whole in one reply (twice over while it is read) on the page's thread.
 */
export async function* fullScanResultRuns(scanId: string, runChars = RUN_CHARS) {
  const text =
    keptFullScanResult(scanId) ??
    (await LOADERS.readStoredResult(scanId).then(
      (stored) => (stored ? JSON.stringify(stored) : undefined),
      () => undefined,
    ));
  if (text !== undefined) {
    const runs = scanResultEntryRuns(text, { chars: runChars });
    for (let run = runs.next(); !run.done; run = runs.next()) yield run.value;
    return;
  }
  let afterPath: string | undefined;
  for (;;) {
    const page = await listCatalogueScanEntriesPageText({ scanId, afterPath, limit: ENTRY_PAGE });
    const run = page.slice(page.indexOf("[") + 1, page.lastIndexOf("]"));
    if (run.trim() === "") return;
    yield run;
    afterPath = lastEntryOfRun(run).relativePath;
  }
}
