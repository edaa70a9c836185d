import { expect, test } from "vitest";
import { cloudPreviewCounts, cloudPreviewNote } from "./cloudPreviews";
import { testEntry } from "./testEntry";
import { createThumbnailMaps, thumbnailKey } from "./thumbnailMaps";

test.each([
  [0, 0, null],
  [1, 0, "1 cloud preview will download on demand."],
  [2, 0, "2 cloud previews will download on demand."],
  [2, 1, "2 cloud previews will download on demand. 1 cloud preview could not be loaded."],
  [0, 3, " 3 cloud previews could not be loaded."],
])("%i uncached, %i failed", (uncached, failed, text) => {
  expect(cloudPreviewNote({ uncached, failed })).toBe(text);
});

test("counts only workspace thumbnails without a picture", () => {
  const maps = createThumbnailMaps();
  const cloud = (path: string) => testEntry(path, { thumbnailR2Key: `k/${path}` });
  maps.apply({
    pictures: [[thumbnailKey("s1", "here.jpg"), { url: "data:x", orientation: null }]],
    cloudFailures: [thumbnailKey("s1", "broken.jpg")],
  });
  const entries = [
    cloud("a.jpg"),
    cloud("here.jpg"),
    cloud("broken.jpg"),
    testEntry("b.jpg"),
    null,
  ];
  expect(cloudPreviewCounts(maps, "s1", entries)).toEqual({ uncached: 1, failed: 1 });
  // Keys carry the scan: another scan's marks count for nothing here.
  expect(cloudPreviewCounts(maps, "s2", entries)).toEqual({ uncached: 3, failed: 0 });
});
