// One batch of cloud-size thumbnails as one upload: the local answers matched to the batch's
// entries, their bytes decoded into one buffer sized to the batch, each thumbnail then named by
// the pack's key and its byte range, and the manifest lines that list every thumbnail.
import type { ScanThumbnail, ScanThumbnailBatchItem } from "../../native/records";
import { computePathHash } from "./cloudRecords";
import { packItemR2Key, THUMBNAIL_FORMAT } from "./thumbnailKeys";

export const THUMBNAIL_PACK_SIZE = 200;
export const PACK_CONTENT_TYPE = "application/octet-stream";
export const MANIFEST_CONTENT_TYPE = "application/x-ndjson";

// A type, not an interface: the service wrapper takes it as a plain record.
export type ThumbnailManifestItem = {
  contentType: string;
  format: string;
  path: string;
  pathHash: string;
  r2Key: string;
  size: number;
  type: string;
};

export interface PackedThumbnail {
  path: string;
  contentType: string;
  offset: number;
  length: number;
}

export interface ThumbnailPack {
  bytes: Uint8Array<ArrayBuffer>;
  items: PackedThumbnail[];
}

export interface FoundThumbnail<E> {
  entry: E;
  thumbnail: ScanThumbnail;
}

/** The answers in the batch's order; entries without one are skipped. */
export function matchCloudThumbnails<E extends { relativePath: string }>(
  batch: readonly E[],
  answers: readonly ScanThumbnailBatchItem[],
): { found: FoundThumbnail<E>[]; skipped: number } {
  const byPath = new Map(answers.map((answer) => [answer.relativePath, answer.thumbnail]));
  const found: FoundThumbnail<E>[] = [];
  for (const entry of batch) {
    const thumbnail = byPath.get(entry.relativePath);
    if (thumbnail) found.push({ entry, thumbnail });
  }
  return { found, skipped: batch.length - found.length };
}

// Standard Base64 with its padding: the byte length follows from the text alone.
function decodedLength(text: string): number {
  if (text.length % 4 !== 0) throw new Error("A thumbnail's Base64 text has a broken length.");
  const padding = text.endsWith("==") ? 2 : text.endsWith("=") ? 1 : 0;
  return (text.length / 4) * 3 - padding;
}

const UNREADABLE = "A thumbnail's Base64 text could not be read.";

// JavaScriptCore decodes Base64 straight into a buffer, several times faster than atob and a
// copy loop; Node 20, which runs the unit tests, lacks it.
type Base64Target = Uint8Array & {
  setFromBase64?: (
    text: string,
    options: { lastChunkHandling: "strict" },
  ) => { read: number; written: number };
};

function decodeInto(target: Base64Target, text: string): void {
  if (target.setFromBase64) {
    let decoded = { read: -1, written: -1 };
    try {
      decoded = target.setFromBase64(text, { lastChunkHandling: "strict" });
    } catch {
      // Refused as not Base64: the same failure as a wrong length.
    }
    if (decoded.read !== text.length || decoded.written !== target.length) {
      throw new Error(UNREADABLE);
    }
    return;
  }
  const binary = atob(text);
  if (binary.length !== target.length) throw new Error(UNREADABLE);
  for (let i = 0; i < binary.length; i += 1) target[i] = binary.charCodeAt(i);
}

/** The thumbnails' bytes one after another, item i at the sum of the lengths before it. */
export function assembleThumbnailPack(
  found: readonly FoundThumbnail<{ relativePath: string }>[],
): ThumbnailPack {
  const lengths = found.map(({ thumbnail }) => decodedLength(thumbnail.dataBase64));
  const bytes = new Uint8Array(lengths.reduce((sum, length) => sum + length, 0));
  const items: PackedThumbnail[] = [];
  let offset = 0;
  found.forEach(({ entry, thumbnail }, index) => {
    const length = lengths[index]!;
    decodeInto(bytes.subarray(offset, offset + length), thumbnail.dataBase64);
    items.push({ path: entry.relativePath, contentType: thumbnail.contentType, offset, length });
    offset += length;
  });
  return { bytes, items };
}

/** The manifest items of an uploaded pack, their keys in the order the manifest writes them. */
export function packManifestItems(pack: ThumbnailPack, packR2Key: string): ThumbnailManifestItem[] {
  return pack.items.map(({ path, contentType, offset, length }) => ({
    contentType,
    format: THUMBNAIL_FORMAT,
    path,
    pathHash: computePathHash(path),
    r2Key: packItemR2Key(packR2Key, offset, length, THUMBNAIL_FORMAT),
    size: length,
    type: "small",
  }));
}

/** One JSON line per item, joined by LF, none after the last; no items give the empty text. */
export function thumbnailManifestText(items: readonly object[]): string {
  return items.map((item) => JSON.stringify(item)).join("\n");
}
