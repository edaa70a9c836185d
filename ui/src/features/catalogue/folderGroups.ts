// The folder groups of a scan, as the duplicate review and the uploads ask for them: from a
// result's text in a worker where the page can start one, else (a list of entries, Node) in
// slices on this thread. The answers are the same.
import type { FolderDuplicateGroup, FolderGroupEntry, FolderGroupOptions } from "./folderAnalysis";
import { folderGroupsInSlices } from "./folderAnalysis";
import {
  canStartFolderGroupsWorker,
  folderGroupsInWorker,
  textEntryRuns,
} from "./folderGroupsWorker";

export type { FolderDuplicateGroup, FolderGroupEntry, FolderGroupOptions } from "./folderAnalysis";
export { folderSignatureHash, scanResultEntryBatches } from "./folderAnalysis";

/** The folder groups of a scan, from its entries or its result's JSON text. */
export function folderDuplicateGroups(
  source: string | readonly FolderGroupEntry[],
  options: FolderGroupOptions = {},
): Promise<FolderDuplicateGroup[] | null> {
  if (typeof source === "string" && canStartFolderGroupsWorker()) {
    return folderGroupsInWorker(textEntryRuns(source), options.signal);
  }
  return folderGroupsInSlices(source, options);
}
