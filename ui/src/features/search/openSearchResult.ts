// Opening a search hit: a drive opens its scan as the library's cards do; a file or folder
// opens its scan without drawing it, loads only the folders on the way to the hit at once and
// shows the hit's folder in the table view with the hit selected, with no history behind it.
import type { WindowStatus } from "../../state/windowState";
import { driveDisplayName, driveNameFromPath } from "../../state/paths";
import { openedFolderNode, type CatalogueBrowser } from "../browser/catalogueBrowser";
import type { LocalSearchResult } from "./searchLocalCatalogue";

export interface SearchOpenContext {
  browser: CatalogueBrowser;
  clearSearch(): void;
  setMessage(text: string, status?: WindowStatus): void;
}

/**
 * The media preview of an opened hit goes through the browser's own selection: selecting the
 * revealed node opens the preview of a previewable file and clears it for anything else.
 */
export function openHitPreview(browser: CatalogueBrowser, path: string) {
  const folder = openedFolderNode(browser.getState());
  const node = folder?.path === path ? folder : folder?.children.find((c) => c.path === path);
  if (node) browser.selectBrowserNode(node);
}

export async function openSearchResult(
  result: LocalSearchResult,
  { browser, clearSearch, setMessage }: SearchOpenContext,
) {
  if (result.kind === "drive") {
    if (!(await browser.openSavedScan(result.session))) return;
    clearSearch();
    browser.setInspectorOpen(true);
    setMessage(`Loaded ${driveDisplayName(result.session)} from drive details search.`, "complete");
    return;
  }
  // A scan gone from the catalogue leaves the browser's message and the panel as they are.
  const opened = await browser.openSavedScan(result.session, { deferRender: true });
  if (!opened) return;
  const { entry } = result;
  const shown = await browser.revealEntryInBrowser(entry, opened.summary, opened.childrenByParent, {
    recordHistory: false,
    replaceExistingChildren: true,
  });
  if (!shown) return;
  browser.installRevealedScan();
  openHitPreview(browser, browser.getState().selectedFolderPath);
  clearSearch();
  setMessage(
    `Loaded ${entry.fileName} from ${driveNameFromPath(opened.summary.session.rootPath)}.`,
    "complete",
  );
}
