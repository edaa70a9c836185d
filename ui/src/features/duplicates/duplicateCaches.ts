// What the main window keeps of each scan's duplicate review while it runs: file group pages
// per limit. Deleting a scan or clearing the history forgets them.
import { onScansForgotten } from "../../state/scanHistoryChannel";
import { DuplicateGroupCache } from "./groups";

export const fileGroupCache = new DuplicateGroupCache();

onScansForgotten((scanIds) => {
  fileGroupCache.forget(scanIds);
});
