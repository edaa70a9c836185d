import { afterEach, describe, expect, test, vi } from "vitest";
import { createThumbnailMaps, pictureFromThumbnail } from "./thumbnailMaps";
import { keys, picture, S10_A, S1_A, S1_B, S2_A, seeded } from "./testThumbnailMaps";

afterEach(() => {
  vi.restoreAllMocks();
});

describe("thumbnail maps", () => {
  test("a thumbnail becomes a data address with its orientation", () => {
    expect(
      pictureFromThumbnail({
        contentType: "image/png",
        dataBase64: "iVBORw0K",
        sizeBytes: 6,
        orientation: 6,
      }),
    ).toEqual({ url: "data:image/png;base64,iVBORw0K", orientation: 6 });
  });

  test("a picture clears the marks of its key, and marks never land on a key with a picture", () => {
    const maps = seeded();
    const listener = vi.fn();
    maps.subscribe(listener);
    const before = maps.version();
    maps.apply({ pictures: [[S1_A, picture("s1a")]], misses: [S2_A], cloudFailures: [S2_A] });
    expect(listener).toHaveBeenCalledTimes(1);
    expect(maps.version()).toBeGreaterThan(before);
    expect(keys(maps.localThumbnailMisses)).toEqual([S1_B, S10_A].sort());
    expect(keys(maps.cloudThumbnailFailures)).toEqual([S10_A]);
    expect(maps.localThumbnailUrls.get(S1_A)).toEqual(picture("s1a"));

    // The media preview's picture clears a miss but stays out of the views' map.
    maps.apply({ previews: [[S1_B, picture("s1b")]] });
    expect(maps.localThumbnailMisses.has(S1_B)).toBe(false);
    expect(maps.localThumbnailUrls.has(S1_B)).toBe(false);
    expect(maps.previewCache.get(S1_B)).toEqual(picture("s1b"));

    maps.apply({});
    expect(listener).toHaveBeenCalledTimes(2);
  });

  test.each<[string | undefined, string[]]>([
    ["s1", [S10_A]],
    ["s10", [S1_A, S1_B]],
    ["s3", [S1_A, S1_B, S10_A]],
    [undefined, []],
  ])("forgetting the misses of %s keeps %j, and every picture and failure", (scanId, kept) => {
    const maps = seeded();
    const listener = vi.fn();
    maps.subscribe(listener);
    maps.forgetMisses(scanId);
    expect(keys(maps.localThumbnailMisses)).toEqual(kept.sort());
    expect(keys(maps.cloudThumbnailFailures)).toEqual([S1_A, S10_A].sort());
    expect(keys(maps.localThumbnailUrls)).toEqual([S2_A]);
    expect(listener).toHaveBeenCalledTimes(scanId === "s3" ? 0 : 1);
  });

  test("deleted scans lose pictures, previews and marks; other scans keep theirs", () => {
    const maps = seeded();
    maps.dropScans(["s1", "s2"]);
    expect(keys(maps.localThumbnailUrls)).toEqual([]);
    expect(keys(maps.previewCache)).toEqual([]);
    expect(keys(maps.localThumbnailMisses)).toEqual([S10_A]);
    expect(keys(maps.cloudThumbnailFailures)).toEqual([S10_A]);

    const listener = vi.fn();
    maps.subscribe(listener);
    maps.dropScans([]);
    maps.dropScans(["s9"]);
    expect(listener).not.toHaveBeenCalled();
  });

  test("overlapping passes never hold the same key, and released keys can be taken again", () => {
    const maps = createThumbnailMaps();
    expect(maps.takeInFlight([S1_A, S1_B])).toEqual([S1_A, S1_B]);
    expect(maps.takeInFlight([S1_B, S10_A, S10_A])).toEqual([S10_A]);
    maps.releaseInFlight([S1_A, S1_B]);
    expect(maps.isInFlight(S1_B)).toBe(false);
    expect(maps.isInFlight(S10_A)).toBe(true);
    expect(maps.takeInFlight([S1_B, S10_A])).toEqual([S1_B]);
  });

  test("an unsubscribed view hears nothing more", () => {
    const maps = createThumbnailMaps();
    const listener = vi.fn();
    const unsubscribe = maps.subscribe(listener);
    unsubscribe();
    maps.apply({ misses: [S1_A] });
    expect(listener).not.toHaveBeenCalled();
  });
});
