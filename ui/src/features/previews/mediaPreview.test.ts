import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { CatalogueScanSummary, ScanThumbnail } from "../../native/records";
import {
  createMediaPreview,
  NO_PREVIEW_TEXT,
  PREVIEW_FAILED_TEXT,
  shownPreviewShape,
  type MediaPreviewDeps,
} from "./mediaPreview";
import { testEntry } from "./testEntry";
import { createThumbnailMaps, thumbnailKey } from "./thumbnailMaps";

const SUMMARY = { session: { id: "s1", rootPath: "/media/u/D" } } as CatalogueScanSummary;
const THUMBNAIL: ScanThumbnail = {
  contentType: "image/jpeg",
  dataBase64: "QUJD",
  sizeBytes: 3,
  orientation: 6,
};
const URL_OF_THUMBNAIL = "data:image/jpeg;base64,QUJD";

function harness(getLocalThumbnail: MediaPreviewDeps["getLocalThumbnail"]) {
  const maps = createThumbnailMaps();
  const openInspector = vi.fn();
  const preview = createMediaPreview(maps, {
    getLocalThumbnail: vi.fn(getLocalThumbnail),
    openSummary: () => SUMMARY,
    openInspector,
  });
  return { maps, preview, openInspector };
}

const photo = testEntry("Day/a.jpg", {
  photoExif: { width: 4000, height: 3000, orientation: 6 } as never,
});

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("media preview", () => {
  test("a picture of the preview cache shows at once and clears the miss", async () => {
    const ask = vi.fn(async () => THUMBNAIL);
    const h = harness(ask);
    const key = thumbnailKey("s1", photo.relativePath);
    h.maps.apply({ previews: [[key, { url: "data:x", orientation: 3 }]], misses: [] });
    h.maps.apply({ misses: [key] });
    void h.preview.handleOpenMediaPreview(photo);
    expect(h.preview.getState().mediaPreview).toMatchObject({
      url: "data:x",
      orientation: 3,
      isLoading: false,
      imageLoaded: true,
    });
    expect(h.maps.localThumbnailMisses.has(key)).toBe(false);
    expect(h.openInspector).toHaveBeenCalled();
    expect(ask).not.toHaveBeenCalled();
  });

  test("'Generating preview...' waits 160 ms; the answer fills both maps", async () => {
    let answer!: (t: ScanThumbnail | null) => void;
    const h = harness(() => new Promise((resolve) => (answer = resolve)));
    void h.preview.handleOpenMediaPreview(photo);
    expect(h.preview.getState().mediaPreview).toMatchObject({ isLoading: true, url: null });
    await vi.advanceTimersByTimeAsync(159);
    expect(h.preview.getState().mediaPreview?.showLoadingMessage).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.preview.getState().mediaPreview?.showLoadingMessage).toBe(true);
    answer(THUMBNAIL);
    await vi.advanceTimersByTimeAsync(0);
    const state = h.preview.getState();
    expect(state.mediaPreview).toMatchObject({ url: URL_OF_THUMBNAIL, orientation: 6 });
    const key = thumbnailKey("s1", photo.relativePath);
    expect(h.maps.previewCache.get(key)?.url).toBe(URL_OF_THUMBNAIL);
    expect(h.maps.localThumbnailUrls.get(key)?.url).toBe(URL_OF_THUMBNAIL);
    // Until the image loads the EXIF shape holds (4000 × 3000 turned a quarter).
    expect(shownPreviewShape(state)).toBe("portrait");
    h.preview.handlePreviewImageLoad({
      expectedRelativePath: photo.relativePath,
      image: { naturalWidth: 400, naturalHeight: 300 },
      loadedUrl: URL_OF_THUMBNAIL,
    });
    expect(h.preview.getState().mediaPreview?.imageLoaded).toBe(true);
    expect(shownPreviewShape(h.preview.getState())).toBe("landscape");
  });

  test("a file chosen while another loads shows only its own result", async () => {
    const answers = new Map<string, (t: ScanThumbnail | null) => void>();
    const h = harness(
      ({ relativePath }) => new Promise((resolve) => answers.set(relativePath, resolve)),
    );
    const second = testEntry("Day/b.png");
    void h.preview.handleOpenMediaPreview(photo);
    void h.preview.handleOpenMediaPreview(second);
    answers.get(second.relativePath)!(null);
    await vi.advanceTimersByTimeAsync(0);
    answers.get(photo.relativePath)!(THUMBNAIL);
    await vi.advanceTimersByTimeAsync(500);
    expect(h.preview.getState().mediaPreview).toMatchObject({
      entry: second,
      url: null,
      isLoading: false,
      showLoadingMessage: false,
      error: NO_PREVIEW_TEXT,
    });
  });

  test.each([
    ["the native text", "Thumbnail cache is unavailable.", "Thumbnail cache is unavailable."],
    ["an empty rejection", "", PREVIEW_FAILED_TEXT],
  ])("a failure shows %s", async (_name, rejection, text) => {
    const h = harness(() => Promise.reject(rejection));
    await h.preview.handleOpenMediaPreview(photo);
    expect(h.preview.getState().mediaPreview).toMatchObject({ url: null, error: text });
  });

  test("a folder, a file that is not previewable, or no open scan: nothing happens", async () => {
    const ask = vi.fn(async () => THUMBNAIL);
    const h = harness(ask);
    await h.preview.handleOpenMediaPreview(testEntry("notes.zip"));
    await h.preview.handleOpenMediaPreview(testEntry("Day", { isDirectory: true }));
    await h.preview.handleOpenMediaPreview(photo, null);
    expect(ask).not.toHaveBeenCalled();
    expect(h.preview.getState().mediaPreview).toBeNull();
  });
});
