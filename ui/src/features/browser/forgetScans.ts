// What this window keeps of a deleted scan goes with it: the summary, the full result, the
// duplicate groups and the pictures. A deleted scan's id never comes back, so this only frees memory, but a full
// result is drive-sized text.
import { crossDriveStore } from "../duplicates/crossDrive";
import { forgetDuplicateCaches } from "../duplicates/duplicateCaches";
import { libraryMarks } from "../duplicates/libraryMarks";
import { forgetPendingMove } from "../duplicates/pendingLibraryMove";
import { dropScanThumbnails } from "../previews/thumbnailMaps";
import { clearScanCaches, dropScanCaches } from "./scanCaches";

export function forgetScans(scanIds: readonly string[] | "all") {
  if (scanIds === "all") {
    clearScanCaches();
    libraryMarks.clear();
    forgetPendingMove();
    crossDriveStore.clear();
  } else {
    for (const id of scanIds) dropScanCaches(id);
    crossDriveStore.forget();
  }
  forgetDuplicateCaches(scanIds);
  dropScanThumbnails(scanIds);
}
