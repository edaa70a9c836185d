// Names of uploaded thumbnails: the packs of one sync are numbered from 1, and a thumbnail in
// a pack is the pack's key with a fragment naming its byte range.
export const THUMBNAIL_FORMAT = "jpg";

export function thumbnailPackId(batchNumber: number): string {
  return `thumb-pack-${String(batchNumber).padStart(5, "0")}`;
}

export function packItemR2Key(
  packKey: string,
  offset: number,
  length: number,
  format: string = THUMBNAIL_FORMAT,
): string {
  const fragment = new URLSearchParams({
    format,
    length: String(length),
    offset: String(offset),
  });
  return `${packKey}#${fragment}`;
}
