// What this window keeps of a deleted scan goes with it: the summary, the full result and the
// duplicate groups. A deleted scan's id never comes back, so this only frees memory, but a full
// result is drive-sized text.
import { forgetDuplicateCaches } from "../duplicates/duplicateCaches";
import { clearScanCaches, dropScanCaches } from "./scanCaches";

export function forgetScans(scanIds: readonly string[] | "all") {
  if (scanIds === "all") clearScanCaches();
  else for (const id of scanIds) dropScanCaches(id);
  forgetDuplicateCaches(scanIds);
}
