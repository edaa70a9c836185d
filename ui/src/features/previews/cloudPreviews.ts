// Workspace thumbnails not yet on this machine: an entry's indicator and the folder's note.
import type { CatalogueEntry } from "../../native/records";
import { thumbnailKey, type ThumbnailMaps } from "./thumbnailMaps";

export const CLOUD_PREVIEW_PENDING_TEXT = "Cloud preview will download on demand";
export const CLOUD_PREVIEW_FAILED_TEXT = "Cloud preview could not be loaded";

export type CloudPreviewState = "pending" | "failed" | null;

/** An entry with a workspace thumbnail and no picture: whether its download failed. */
export function cloudPreviewState(
  maps: ThumbnailMaps,
  scanId: string,
  entry: CatalogueEntry | null,
): CloudPreviewState {
  if (!entry || entry.isDirectory || !entry.thumbnailR2Key) return null;
  const key = thumbnailKey(scanId, entry.relativePath);
  if (maps.localThumbnailUrls.has(key)) return null;
  return maps.cloudThumbnailFailures.has(key) ? "failed" : "pending";
}

export function cloudPreviewCounts(
  maps: ThumbnailMaps,
  scanId: string,
  entries: readonly (CatalogueEntry | null)[],
) {
  let uncached = 0;
  let failed = 0;
  for (const entry of entries) {
    const state = cloudPreviewState(maps, scanId, entry);
    if (state === "pending") uncached++;
    else if (state === "failed") failed++;
  }
  return { uncached, failed };
}

const previews = (count: number) => `${count} cloud preview${count === 1 ? "" : "s"}`;

/** The note above the views, or null when every workspace thumbnail is here. */
export function cloudPreviewNote({ uncached, failed }: { uncached: number; failed: number }) {
  if (uncached <= 0 && failed <= 0) return null;
  let text = "";
  if (uncached > 0) text += `${previews(uncached)} will download on demand.`;
  if (failed > 0) text += ` ${previews(failed)} could not be loaded.`;
  return text;
}
