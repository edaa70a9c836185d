// "Export CSV" on an open drive: the rows come from the catalogue, so a drive that is away
// exports as well as a connected one. The save dialog's answer (a path, or a cancel) shows nothing.
import { interfaceErrorText } from "../../native/bridge";
import { listCatalogueScanEntries, saveCsvFileText } from "../../native/commands";
import { csvExportFileName, csvExportJson, csvExportTitle } from "./csvExport";

export const NO_SCAN_TO_EXPORT_TEXT = "Open a saved scan before exporting drive contents.";
export const EXPORT_FAILED_TEXT = "Could not export drive contents.";

export async function exportDriveContents(
  scan: { scanId: string; rootPath: string } | null,
  setMessage: (text: string) => void,
): Promise<void> {
  if (!scan) {
    setMessage(NO_SCAN_TO_EXPORT_TEXT);
    return;
  }
  try {
    const entries = await listCatalogueScanEntries({ scanId: scan.scanId });
    await saveCsvFileText({
      defaultFilename: csvExportFileName(scan.rootPath),
      contentsJson: csvExportJson(entries, scan.rootPath),
      title: csvExportTitle(scan.rootPath),
    });
  } catch (error) {
    setMessage(interfaceErrorText(error, EXPORT_FAILED_TEXT));
  }
}
