// The inspector's larger picture of one file: the cached primary thumbnail, from the window's
// preview cache when it was shown before, else asked once of the native side. A slower answer
// for a file no longer shown is dropped; "Generating preview..." waits 160 ms so a quick
// answer never flashes it.
import { commandErrorText } from "../../native/bridge";
import type { CatalogueEntry, CatalogueScanSummary, ScanThumbnail } from "../../native/records";
import { exifShape, imageShape, type ImageShape } from "./orientation";
import { isPreviewableEntry } from "./previewable";
import { pictureFromThumbnail, thumbnailKey, type ThumbnailMaps } from "./thumbnailMaps";

export const loadingMessageDelayMs = 160;
export const NO_PREVIEW_TEXT = "No thumbnail preview is available for this file.";
export const PREVIEW_FAILED_TEXT = "Could not load the thumbnail preview.";

export interface MediaPreview {
  entry: CatalogueEntry;
  url: string | null;
  orientation: number | null;
  isLoading: boolean;
  showLoadingMessage: boolean;
  imageLoaded: boolean;
  error: string | null;
}

export interface PreviewImageShape {
  shape: ImageShape | null;
  url: string | null;
}

export interface MediaPreviewState {
  mediaPreview: MediaPreview | null;
  previewImageShape: PreviewImageShape | null;
}

export interface MediaPreviewDeps {
  getLocalThumbnail(args: { scanId: string; relativePath: string }): Promise<ScanThumbnail | null>;
  /** The browser's open scan, the default for a preview. */
  openSummary(): CatalogueScanSummary | null;
  openInspector(): void;
}

/** The shape the inspector goes by: the loaded image's when it is the preview's picture. */
export function shownPreviewShape(state: MediaPreviewState): ImageShape | null {
  const { mediaPreview, previewImageShape } = state;
  if (!mediaPreview) return null;
  if (previewImageShape && mediaPreview.url && previewImageShape.url === mediaPreview.url) {
    return previewImageShape.shape;
  }
  return exifShape(mediaPreview.entry.photoExif);
}

export type MediaPreviewStore = ReturnType<typeof createMediaPreview>;

export function createMediaPreview(maps: ThumbnailMaps, deps: MediaPreviewDeps) {
  let state: MediaPreviewState = { mediaPreview: null, previewImageShape: null };
  const listeners = new Set<() => void>();
  // The key of the file shown: an answer applies only while it is still that file.
  let shownKey: string | null = null;
  let messageTimer: ReturnType<typeof setTimeout> | null = null;

  const set = (patch: Partial<MediaPreviewState>) => {
    state = { ...state, ...patch };
    for (const listener of [...listeners]) listener();
  };
  const setPreview = (patch: Partial<MediaPreview>) => {
    if (state.mediaPreview) set({ mediaPreview: { ...state.mediaPreview, ...patch } });
  };
  const stopTimer = () => {
    if (messageTimer !== null) clearTimeout(messageTimer);
    messageTimer = null;
  };

  async function handleOpenMediaPreview(
    entry: CatalogueEntry,
    summary: CatalogueScanSummary | null = deps.openSummary(),
  ) {
    if (!summary || !isPreviewableEntry(entry)) return;
    deps.openInspector();
    const scanId = summary.session.id;
    const key = thumbnailKey(scanId, entry.relativePath);
    shownKey = key;
    stopTimer();
    const cached = maps.previewCache.get(key);
    const previewImageShape = { shape: exifShape(entry.photoExif), url: cached?.url ?? null };
    if (cached) {
      set({
        mediaPreview: {
          entry,
          url: cached.url,
          orientation: cached.orientation,
          isLoading: false,
          showLoadingMessage: false,
          imageLoaded: true,
          error: null,
        },
        previewImageShape,
      });
      maps.apply({ previews: [[key, cached]] });
      return;
    }
    set({
      mediaPreview: {
        entry,
        url: null,
        orientation: null,
        isLoading: true,
        showLoadingMessage: false,
        imageLoaded: false,
        error: null,
      },
      previewImageShape,
    });
    const stillShown = () => shownKey === key;
    messageTimer = setTimeout(() => {
      messageTimer = null;
      const preview = state.mediaPreview;
      if (stillShown() && preview?.isLoading && !preview.url) {
        setPreview({ showLoadingMessage: true });
      }
    }, loadingMessageDelayMs);
    try {
      const thumbnail = await deps.getLocalThumbnail({
        scanId,
        relativePath: entry.relativePath,
      });
      if (!stillShown()) return;
      if (!thumbnail) {
        setPreview({ isLoading: false, error: NO_PREVIEW_TEXT });
        return;
      }
      const picture = pictureFromThumbnail(thumbnail);
      maps.apply({ previews: [[key, picture]], pictures: [[key, picture]] });
      setPreview({ url: picture.url, orientation: picture.orientation, isLoading: false });
    } catch (error) {
      if (!stillShown()) return;
      setPreview({
        url: null,
        isLoading: false,
        error: commandErrorText(error, PREVIEW_FAILED_TEXT),
      });
    } finally {
      if (stillShown()) stopTimer();
    }
  }

  function handlePreviewImageLoad({
    expectedRelativePath,
    image,
    loadedUrl,
  }: {
    expectedRelativePath: string;
    image: { naturalWidth: number; naturalHeight: number };
    loadedUrl: string;
  }) {
    const shape = imageShape(image.naturalWidth, image.naturalHeight);
    const preview = state.mediaPreview;
    const isShown =
      preview?.entry.relativePath === expectedRelativePath && preview.url === loadedUrl;
    set({
      previewImageShape: { shape, url: loadedUrl },
      ...(isShown ? { mediaPreview: { ...preview, imageLoaded: true } } : {}),
    });
  }

  function clearMediaPreview() {
    shownKey = null;
    stopTimer();
    if (state.mediaPreview || state.previewImageShape) {
      set({ mediaPreview: null, previewImageShape: null });
    }
  }

  return {
    getState: () => state,
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    handleOpenMediaPreview,
    handlePreviewImageLoad,
    clearMediaPreview,
  };
}
