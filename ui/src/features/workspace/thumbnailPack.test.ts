import { describe, expect, test } from "vitest";
import type { ScanThumbnailBatchItem } from "../../native/records";
import { bytesToBase64 } from "../previews/workspaceThumbnails";
import { computePathHash } from "./cloudRecords";
import { packItemR2Key, thumbnailPackId } from "./thumbnailKeys";
import {
  assembleThumbnailPack,
  matchCloudThumbnails,
  packManifestItems,
  thumbnailManifestText,
} from "./thumbnailPack";

const bytes = (length: number, first: number) =>
  Uint8Array.from({ length }, (_, i) => (first + i) % 256);

function answer(relativePath: string, data: Uint8Array): ScanThumbnailBatchItem {
  return {
    relativePath,
    thumbnail: {
      contentType: "image/jpeg",
      dataBase64: bytesToBase64(data),
      sizeBytes: data.length,
      orientation: null,
    },
  };
}

describe("names", () => {
  test.each([
    [1, "thumb-pack-00001"],
    [3, "thumb-pack-00003"],
    [12345, "thumb-pack-12345"],
  ])("pack %i is %s", (batch, id) => {
    expect(thumbnailPackId(batch)).toBe(id);
  });

  test("a pack item's key: the pack key and its range as format, length, offset", () => {
    expect(packItemR2Key("scans/s1/thumb-pack-00001", 8192, 4096, "jpg")).toBe(
      "scans/s1/thumb-pack-00001#format=jpg&length=4096&offset=8192",
    );
    expect(packItemR2Key("k", 0, 1, "a&b=c")).toBe("k#format=a%26b%3Dc&length=1&offset=0");
  });
});

describe("packs", () => {
  const batch = ["a/1.jpg", "a/2.jpg", "b/3.jpg", "b/4.jpg"].map((relativePath) => ({
    relativePath,
  }));

  test("answers match the batch by path in batch order; the rest are skipped", () => {
    const answers = [answer("b/3.jpg", bytes(3, 0)), answer("a/1.jpg", bytes(1, 0))];
    const { found, skipped } = matchCloudThumbnails(batch, answers);
    expect(found.map(({ entry }) => entry.relativePath)).toStrictEqual(["a/1.jpg", "b/3.jpg"]);
    expect(skipped).toBe(2);
  });

  test("10, 20 and 30 bytes: one buffer, offsets 0, 10 and 30, keys naming each range", () => {
    const parts = [bytes(10, 0), bytes(20, 100), bytes(30, 200)];
    const answers = parts.map((part, i) => answer(batch[i]!.relativePath, part));
    const pack = assembleThumbnailPack(matchCloudThumbnails(batch, answers).found);
    expect([...pack.bytes]).toStrictEqual(parts.flatMap((part) => [...part]));
    expect(pack.items.map(({ offset, length }) => [offset, length])).toStrictEqual([
      [0, 10],
      [10, 20],
      [30, 30],
    ]);
    const items = packManifestItems(pack, "packs/p1");
    expect(items[0]).toStrictEqual({
      contentType: "image/jpeg",
      format: "jpg",
      path: "a/1.jpg",
      pathHash: computePathHash("a/1.jpg"),
      r2Key: "packs/p1#format=jpg&length=10&offset=0",
      size: 10,
      type: "small",
    });
    expect(items.map((item) => item.r2Key.split("#")[1])).toStrictEqual([
      "format=jpg&length=10&offset=0",
      "format=jpg&length=20&offset=10",
      "format=jpg&length=30&offset=30",
    ]);
  });

  test.each(["AAA", "AA=A", "A@==", "AAAA "])("broken Base64 %j fails the pack", (dataBase64) => {
    const found = [
      {
        entry: { relativePath: "x.jpg" },
        thumbnail: { ...answer("x.jpg", bytes(1, 0)).thumbnail, dataBase64 },
      },
    ];
    expect(() => assembleThumbnailPack(found)).toThrow();
  });
});

describe("manifest", () => {
  test("one line per item, keys in order, LF between and none after the last", () => {
    const pack = assembleThumbnailPack([
      { entry: { relativePath: "x.jpg" }, thumbnail: answer("x.jpg", bytes(2, 0)).thumbnail },
    ]);
    // A reused item goes in as the service gave it.
    const reused = { size: 9, path: "old.jpg", r2Key: "k#x", extra: true };
    const text = thumbnailManifestText([reused, ...packManifestItems(pack, "p")]);
    expect(text).toBe(
      '{"size":9,"path":"old.jpg","r2Key":"k#x","extra":true}\n' +
        `{"contentType":"image/jpeg","format":"jpg","path":"x.jpg","pathHash":"${computePathHash("x.jpg")}",` +
        '"r2Key":"p#format=jpg&length=2&offset=0","size":2,"type":"small"}',
    );
  });

  test("no items give the empty text", () => {
    expect(thumbnailManifestText([])).toBe("");
  });
});
