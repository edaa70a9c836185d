// The folder groups the main window has found for each scan, read by the duplicate review and
// the uploads alike. Deleting a scan or clearing the history forgets them.
import { onScansForgotten } from "../../state/scanHistoryChannel";
import type { FolderDuplicateGroup } from "./folderGroups";

export const folderGroupCache = new Map<string, FolderDuplicateGroup[]>();

onScansForgotten((scanIds) => {
  if (scanIds === "all") folderGroupCache.clear();
  else for (const id of scanIds) folderGroupCache.delete(id);
});
