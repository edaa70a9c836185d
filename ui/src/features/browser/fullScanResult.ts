// A saved scan's full result as text, for the readers that need every entry (duplicate folder
// groups, uploads). The catalogue's entries are read as one reply; once the bridge hands replies
// over as text, that text is passed on unparsed.
import { getCatalogueScanSummary, listCatalogueScanEntries } from "../../native/commands";
import { readLocalScanResult } from "../../state/scanStore";
import { getFullScanResult } from "./scanCaches";

const LOADERS = {
  readStoredResult: readLocalScanResult,
  loadSummary: (scanId: string) => getCatalogueScanSummary({ scanId }),
  loadEntriesText: async (scanId: string) =>
    JSON.stringify(await listCatalogueScanEntries({ scanId })),
};

export function fullScanResultText(scanId: string): Promise<string | null> {
  return getFullScanResult(scanId, LOADERS);
}
