// "Export CSV" on an open drive: the rows come from the catalogue, so a drive that is away
// exports as well as a connected one. The save dialog's answer (a path, or a cancel) shows nothing.
// The entries stay text on the page, read a catalogue page at a time, and their rows are built
// in a worker: a drive's list parsed and written here, or read as one reply, would hold the
// window for seconds.
import { interfaceErrorText } from "../../native/bridge";
import { saveCsvFileText } from "../../native/commands";
import { csvExportFileName, csvExportJsonPieces, csvExportTitle } from "./csvExport";
import { csvRowsInWorker } from "./csvExportWorker";
import { catalogueEntryRuns } from "../catalogue/fullScanResult";

export const NO_SCAN_TO_EXPORT_TEXT = "Open a saved scan before exporting drive contents.";
export const EXPORT_FAILED_TEXT = "Could not export drive contents.";

export async function exportDriveContents(
  scan: { scanId: string; rootPath: string } | null,
  setMessage: (text: string, status?: "error") => void,
): Promise<void> {
  if (!scan) {
    setMessage(NO_SCAN_TO_EXPORT_TEXT);
    return;
  }
  try {
    const runs = await csvRowsInWorker(catalogueEntryRuns(scan.scanId), scan.rootPath);
    await saveCsvFileText({
      defaultFilename: csvExportFileName(scan.rootPath),
      contentsJson: csvExportJsonPieces(runs, scan.rootPath),
      title: csvExportTitle(scan.rootPath),
    });
  } catch (error) {
    // A failure needs the user: the status says so, not "Ready" beside the sentence.
    setMessage(interfaceErrorText(error, EXPORT_FAILED_TEXT), "error");
  }
}
