// What the main window keeps of each scan's duplicate review while it runs: file group pages
// per limit and the folder groups. Deleting a scan or clearing the history forgets them.
import { onScansForgotten } from "../../state/scanHistoryChannel";
import type { FolderDuplicateGroup } from "../catalogue/folderGroups";
import { DuplicateGroupCache } from "./groups";

export const fileGroupCache = new DuplicateGroupCache();
export const folderGroupCache = new Map<string, FolderDuplicateGroup[]>();

onScansForgotten((scanIds) => {
  fileGroupCache.forget(scanIds);
  if (scanIds === "all") folderGroupCache.clear();
  else for (const id of scanIds) folderGroupCache.delete(id);
});
