import { afterEach, describe, expect, test, vi } from "vitest";
import { createThumbnailJobs, type ThumbnailJobDeps } from "../thumbnails/thumbnailJob";
import {
  createThumbnailMaps,
  dropScanThumbnails,
  forgetThumbnailMisses,
  pictureFromThumbnail,
  thumbnailKey,
  thumbnailMaps,
  type Picture,
  type ThumbnailMaps,
} from "./thumbnailMaps";

const picture = (name: string): Picture => ({
  url: `data:image/jpeg;base64,${name}`,
  orientation: null,
});
const keys = (map: ReadonlyMap<string, unknown>) => [...map.keys()].sort();

// "s1" and "s10" share a prefix, and a relative path may itself hold the other scan's id.
const S1_A = thumbnailKey("s1", "a.jpg");
const S1_B = thumbnailKey("s1", "deep/s10/b.jpg");
const S10_A = thumbnailKey("s10", "a.jpg");
const S2_A = thumbnailKey("s2", "a.jpg");

function seeded(maps: ThumbnailMaps = createThumbnailMaps()) {
  maps.apply({
    pictures: [[S2_A, picture("s2a")]],
    previews: [[S2_A, picture("s2a-preview")]],
    misses: [S1_A, S1_B, S10_A],
    cloudFailures: [S1_A, S10_A],
  });
  return maps;
}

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

describe("the window's maps under the preview jobs", () => {
  test("progress forgets its scan's misses, a finished job every miss, deletion the scan", async () => {
    vi.spyOn(console, "info").mockImplementation(() => {});
    dropScanThumbnails(["s1", "s2", "s10"]);
    forgetThumbnailMisses();
    seeded(thumbnailMaps);
    const deps: ThumbnailJobDeps = {
      ping: async () => "pong",
      generate: async () => ({
        totalCandidates: 1,
        cached: 0,
        generated: 1,
        skipped: 0,
        failed: 0,
      }),
      listFailures: async () => [],
      notify: async () => undefined,
      publish: () => {},
      setMessage: () => {},
      rootOf: () => "/media/u/Drive",
      forgetThumbnailMisses,
    };
    const jobs = createThumbnailJobs(deps);
    const progress = (scanId: string, processed: number) =>
      jobs.progressEvent({
        scanId,
        phase: "processing",
        totalCandidates: 5,
        processed,
        cached: 0,
        generated: processed,
        skipped: 0,
        failed: 0,
        currentPath: null,
        lastFailure: null,
      });

    progress("s1", 0);
    expect(keys(thumbnailMaps.localThumbnailMisses)).toEqual([S1_A, S1_B, S10_A].sort());
    progress("s1", 1);
    expect(keys(thumbnailMaps.localThumbnailMisses)).toEqual([S10_A]);

    await jobs.run(
      "s2",
      { rootPath: "/media/u/Drive", entriesText: "[]", entryCount: 0 },
      "background",
    );
    expect(keys(thumbnailMaps.localThumbnailMisses)).toEqual([]);

    dropScanThumbnails(["s2"]);
    expect(thumbnailMaps.localThumbnailUrls.has(S2_A)).toBe(false);
  });
});
