// A saved scan's full result as text, for the readers that need every entry (duplicate folder
// groups, uploads). The catalogue's entries arrive as the reply's text and stay text: a
// drive-sized list would freeze the page while parsed or written again.
import { getCatalogueScanSummary, listCatalogueScanEntriesText } from "../../native/commands";
import { readLocalScanResult } from "../../state/scanStore";
import { getFullScanResult } from "./scanCaches";

const LOADERS = {
  readStoredResult: readLocalScanResult,
  loadSummary: (scanId: string) => getCatalogueScanSummary({ scanId }),
  loadEntriesText: (scanId: string) => listCatalogueScanEntriesText({ scanId }),
};

export function fullScanResultText(scanId: string): Promise<string | null> {
  return getFullScanResult(scanId, LOADERS);
}
