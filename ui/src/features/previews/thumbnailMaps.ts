// The main window's pictures of catalogue entries, kept for the window's life. Keys carry the
// scan id, so opening another scan keeps what was loaded. A key with a picture carries no miss
// and no cloud failure: the marks only say why an entry still shows its icon. A pass skips
// marked keys; a preview job's progress clears its scan's misses, cloud failures stay.
import type { ScanThumbnail } from "../../native/records";
import { onScansForgotten } from "../../state/scanHistoryChannel";

export interface Picture {
  url: string;
  /** The EXIF orientation, 1 to 8, when the thumbnail keeps the camera's pixel order. */
  orientation: number | null;
}

// Scan ids hold no NUL, so a key's scan id is the text before its first NUL, and "s1" never
// takes the keys of "s10".
const SEPARATOR = "\0";

export function thumbnailKey(scanId: string, relativePath: string): string {
  return `${scanId}${SEPARATOR}${relativePath}`;
}

export function folderWorkKey(scanId: string, folderPath: string): string {
  return `${scanId}${SEPARATOR}folder${SEPARATOR}${folderPath}`;
}

function scanIdOfKey(key: string): string {
  const end = key.indexOf(SEPARATOR);
  return end < 0 ? key : key.slice(0, end);
}

export function pictureFromThumbnail(thumbnail: ScanThumbnail): Picture {
  return {
    url: `data:${thumbnail.contentType};base64,${thumbnail.dataBase64}`,
    orientation: thumbnail.orientation,
  };
}

/** What one step of loading learned; applied together, with one notification. */
export interface ThumbnailMapChanges {
  /** New pictures for the views; their keys lose their miss and cloud failure marks. */
  pictures?: Iterable<readonly [string, Picture]>;
  /** Pictures the media preview loaded; their keys lose their miss marks. */
  previews?: Iterable<readonly [string, Picture]>;
  misses?: Iterable<string>;
  cloudFailures?: Iterable<string>;
}

export interface ThumbnailMaps {
  readonly localThumbnailUrls: ReadonlyMap<string, Picture>;
  readonly localThumbnailMisses: ReadonlyMap<string, true>;
  readonly cloudThumbnailFailures: ReadonlyMap<string, true>;
  readonly previewCache: ReadonlyMap<string, Picture>;
  /** Grows with every change of the maps above, as a snapshot for the views. */
  version(): number;
  subscribe(listener: () => void): () => void;
  apply(changes: ThumbnailMapChanges): void;
  /** Takes the given keys that no other pass holds and returns them. */
  takeInFlight(keys: Iterable<string>): string[];
  releaseInFlight(keys: Iterable<string>): void;
  isInFlight(key: string): boolean;
  /** The misses of one scan, or of every scan, so that the next pass asks for them again. */
  forgetMisses(scanId?: string): void;
  /** Everything known of deleted scans, or of every scan. */
  dropScans(scanIds: Iterable<string> | "all"): void;
}

export function createThumbnailMaps(): ThumbnailMaps {
  const urls = new Map<string, Picture>();
  const misses = new Map<string, true>();
  const failures = new Map<string, true>();
  const previews = new Map<string, Picture>();
  const inFlight = new Set<string>();
  const listeners = new Set<() => void>();
  let version = 0;

  const changed = () => {
    version += 1;
    for (const listener of [...listeners]) listener();
  };

  const deleteWhere = (map: Map<string, unknown>, drop: (key: string) => boolean) => {
    let removed = false;
    for (const key of map.keys()) {
      if (drop(key)) removed = map.delete(key) || removed;
    }
    return removed;
  };

  return {
    localThumbnailUrls: urls,
    localThumbnailMisses: misses,
    cloudThumbnailFailures: failures,
    previewCache: previews,
    version: () => version,
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    apply(changes) {
      let any = false;
      for (const key of changes.misses ?? []) {
        if (urls.has(key)) continue;
        misses.set(key, true);
        any = true;
      }
      for (const key of changes.cloudFailures ?? []) {
        if (urls.has(key)) continue;
        failures.set(key, true);
        any = true;
      }
      for (const [key, picture] of changes.previews ?? []) {
        previews.set(key, picture);
        misses.delete(key);
        any = true;
      }
      for (const [key, picture] of changes.pictures ?? []) {
        urls.set(key, picture);
        misses.delete(key);
        failures.delete(key);
        any = true;
      }
      if (any) changed();
    },
    takeInFlight(keys) {
      const taken: string[] = [];
      for (const key of keys) {
        if (inFlight.has(key)) continue;
        inFlight.add(key);
        taken.push(key);
      }
      return taken;
    },
    releaseInFlight(keys) {
      for (const key of keys) inFlight.delete(key);
    },
    isInFlight: (key) => inFlight.has(key),
    forgetMisses(scanId) {
      if (misses.size === 0) return;
      if (scanId === undefined) {
        misses.clear();
        changed();
        return;
      }
      if (deleteWhere(misses, (key) => scanIdOfKey(key) === scanId)) changed();
    },
    dropScans(scanIds) {
      const dropped = scanIds === "all" ? null : new Set(scanIds);
      if (dropped?.size === 0) return;
      const inDropped = (key: string) => dropped === null || dropped.has(scanIdOfKey(key));
      let removed = false;
      for (const map of [urls, misses, failures, previews]) {
        removed = deleteWhere(map, inDropped) || removed;
      }
      if (removed) changed();
    },
  };
}

/** The main window's maps, shared by the views, the preview, the loader and the preview jobs. */
export const thumbnailMaps = createThumbnailMaps();

export function forgetThumbnailMisses(scanId?: string): void {
  thumbnailMaps.forgetMisses(scanId);
}

export function dropScanThumbnails(scanIds: Iterable<string> | "all"): void {
  thumbnailMaps.dropScans(scanIds);
}

onScansForgotten(dropScanThumbnails);
