// The open scan's browser with the duplicates feature's parts drawn into it. The rescan's state
// lives here, as long as the browser shows, whichever scan it opens.
import { CatalogueBrowser } from "../browser/CatalogueBrowser";
import type { BrowserDuplicateSlots } from "../browser/duplicateSlots";
import type { BrowserLibraryActions } from "../browser/libraryActions";
import { useBrowserState } from "../browser/useCatalogueBrowser";
import { DuplicateRescanDialog } from "./DuplicateRescanDialog";
import { DuplicatesTab } from "./DuplicatesTab";
import { RescanButton } from "./RescanButton";
import { useDuplicateRescan } from "./useDuplicateRescan";

export function BrowserWithDuplicates({ library }: { library: BrowserLibraryActions }) {
  const summary = useBrowserState().activeScanSummary;
  const rescan = useDuplicateRescan(summary?.session.rootPath ?? null);
  const duplicates: BrowserDuplicateSlots = {
    rescanButton: (button) => <RescanButton {...button} rescan={rescan} />,
    tab: (summary, firstGroups) => (
      <DuplicatesTab
        key={summary.session.id}
        summary={summary}
        firstGroups={firstGroups}
        rescan={rescan}
      />
    ),
    rescanDialog: (rootPath) => rescan.rescanning && <DuplicateRescanDialog rootPath={rootPath} />,
  };
  return <CatalogueBrowser library={library} duplicates={duplicates} />;
}
