import { describe, expect, test } from "vitest";
import type { PhotoExif } from "../../native/records";
import { folderDuplicateGroups } from "../catalogue/folderGroups";
import { entry, folder } from "../catalogue/testTrees";
import {
  CloudScanTotals,
  cloudDriveName,
  cloudFileRecord,
  cloudRecordBatches,
  cloudStorageBreakdown,
  computeDuplicateGroups,
  computePathHash,
  folderChildCounts,
  folderGroupRecord,
  folderTotalSizes,
  inBatches,
  type CloudFileRecord,
  type CloudSourceEntry,
} from "./cloudRecords";

const ids = { driveId: "drive-1", scanId: "scan-1" };

// The upload fixture as the catalogue lists it (no "."): folders A and B are twins of five
// files each, C holds 1,220 unique files.
function uploadFixture(): CloudSourceEntry[] {
  const list: CloudSourceEntry[] = [];
  for (const twin of ["A", "B"]) {
    list.push(folder(twin));
    for (let i = 0; i < 5; i += 1) list.push(entry(`${twin}/shot-${i}.jpg`, 1000 + i));
  }
  list.push(folder("C"));
  for (let i = 0; i < 1220; i += 1) list.push(entry(`C/file-${i}.bin`, 10 + i));
  return list;
}

async function collect(batches: AsyncIterable<CloudFileRecord[]>) {
  const all: CloudFileRecord[][] = [];
  for await (const batch of batches) all.push(batch);
  return all;
}

describe("computePathHash", () => {
  test.each([
    ["abc", "7a91f9f91ac18c8d"],
    ["", "488bdcb81aee8d83"],
    ["é", "d9fefd8451e926d5"],
    ["📷", "cf4d333e19a7a825"],
    // Both lanes begin with zeros, which must be written.
    ["DCIM/IMG_1809.JPG", "00204a8c00914c49"],
  ])("%j → %s", (text, hash) => {
    expect(computePathHash(text)).toBe(hash);
  });
});

describe("cloud drive name", () => {
  test.each([
    ["/media/me/Photos", "Photos"],
    ["/media/me/Photos/", "Photos"],
    ["/media/me/Photos//", "Photos"],
    ["/", "Scanned Drive"],
    ["D:\\Shoots\\2024\\", "2024"],
    ["/srv/mixed\\Drive", "Drive"],
  ])("%j → %j", (root, name) => {
    expect(cloudDriveName(root)).toBe(name);
  });
});

describe("cloudFileRecord", () => {
  const exif: PhotoExif = {
    capturedAt: "2024:03:01 08:00:00",
    width: 6000,
    height: 4000,
    cameraMake: null,
    cameraModel: "X100",
    lensModel: null,
    aperture: null,
    exposureTime: null,
    exposureBias: null,
    focalLength: null,
    iso: "200",
    orientation: 0,
    colorSpace: null,
  };
  const emptyExif = Object.fromEntries(Object.keys(exif).map((key) => [key, null])) as never;
  const entries: CloudSourceEntry[] = [
    { ...folder("."), fileName: "Photos", modifiedAt: "2024-01-02T03:04:05Z" },
    folder("top"),
    folder("top/inner"),
    folder("empty"),
    entry("top/inner/a.jpg", 300, "not a time"),
    entry("top/b.raw", 200, null),
    entry("top/zero.txt", 0),
    { ...entry("photo.jpg", 50, "1970-01-01T00:00:01Z"), photoExif: exif },
    { ...entry("plain.png", 7), photoExif: emptyExif },
    { ...entry("README", 4), extension: null },
  ];
  const totals = new CloudScanTotals().add(entries);
  const record = (path: string) =>
    cloudFileRecord(
      entries.find((item) => item.relativePath === path)!,
      ids,
      totals,
    );

  test.each<[string, string, CloudFileRecord]>([
    [
      "the root: no parent, all file bytes, its top-level count",
      ".",
      {
        childCount: 5,
        modifiedAt: Date.parse("2024-01-02T03:04:05Z"),
        ...ids,
        kind: "folder",
        name: "Photos",
        path: ".",
        size: 561,
      },
    ],
    [
      "a top-level folder: its parent is '.', its size the files below it",
      "top",
      {
        childCount: 3,
        parentPath: ".",
        ...ids,
        kind: "folder",
        name: "top",
        path: "top",
        size: 500,
      },
    ],
    [
      "a folder without files",
      "empty",
      {
        childCount: 0,
        parentPath: ".",
        ...ids,
        kind: "folder",
        name: "empty",
        path: "empty",
        size: 0,
      },
    ],
    [
      "an unparseable time is left out",
      "top/inner/a.jpg",
      {
        extension: "jpg",
        parentPath: "top/inner",
        ...ids,
        kind: "file",
        name: "a.jpg",
        path: "top/inner/a.jpg",
        pathHash: computePathHash("top/inner/a.jpg"),
        size: 300,
      },
    ],
    [
      "a size-0 file",
      "top/zero.txt",
      {
        extension: "txt",
        modifiedAt: Date.parse("2024-03-01T08:00:00Z"),
        parentPath: "top",
        ...ids,
        kind: "file",
        name: "zero.txt",
        path: "top/zero.txt",
        pathHash: computePathHash("top/zero.txt"),
        size: 0,
      },
    ],
    [
      "photoExif keeps only its keys with a value (0 is one)",
      "photo.jpg",
      {
        extension: "jpg",
        modifiedAt: 1000,
        parentPath: ".",
        ...ids,
        kind: "file",
        name: "photo.jpg",
        path: "photo.jpg",
        pathHash: computePathHash("photo.jpg"),
        photoExif: {
          capturedAt: "2024:03:01 08:00:00",
          width: 6000,
          height: 4000,
          cameraModel: "X100",
          iso: "200",
          orientation: 0,
        },
        scanId: "scan-1",
        size: 50,
      },
    ],
  ])("%s", (_name, path, expected) => {
    expect(record(path)).toStrictEqual(expected);
  });

  test("photoExif without values and a missing extension are left out", () => {
    expect(record("plain.png")).not.toHaveProperty("photoExif");
    expect(record("README")).not.toHaveProperty("extension");
  });

  test("folder sizes add every file above 0 to each ancestor; child counts start at 0", () => {
    expect(Object.fromEntries(folderTotalSizes(entries))).toStrictEqual({
      ".": 561,
      top: 500,
      "top/inner": 300,
    });
    expect(Object.fromEntries(folderChildCounts(entries))).toStrictEqual({
      ".": 5,
      top: 3,
      "top/inner": 1,
      empty: 0,
    });
  });
});

describe("cloudStorageBreakdown", () => {
  test("files above 0 bytes by category, largest first, ties in first-seen order", () => {
    const breakdown = cloudStorageBreakdown([
      entry("a.zip", 100),
      entry("b.MP3", 300),
      entry("c.pdf", 300),
      entry("d.JPG", 200),
      entry("e.unknown", 50),
      entry("f", 50),
      entry("g.mov", 0),
      folder("h"),
    ]);
    expect(breakdown).toStrictEqual([
      { bytes: 300, fileCount: 1, key: "audio", label: "Audio", percent: 30 },
      { bytes: 300, fileCount: 1, key: "documents", label: "Documents", percent: 30 },
      { bytes: 200, fileCount: 1, key: "images", label: "Images", percent: 20 },
      { bytes: 100, fileCount: 1, key: "archives", label: "Archives", percent: 10 },
      { bytes: 100, fileCount: 2, key: "other", label: "Other", percent: 10 },
    ]);
  });

  test("no bytes give no categories", () => {
    expect(cloudStorageBreakdown([entry("a.jpg", 0), folder("b")])).toStrictEqual([]);
  });
});

describe("computeDuplicateGroups", () => {
  const at = "2024-03-01T08:00:00Z";
  test.each<[string, CloudSourceEntry[], { name: string; count: number; paths: string[] }[]]>([
    [
      "name and extension without case or surrounding blanks",
      [entry("a/Clip.MOV", 10, at), { ...entry("b/ clip.mov ", 10, at), extension: " mov " }],
      [{ name: "Clip.MOV", count: 2, paths: ["a/Clip.MOV", "b/ clip.mov "] }],
    ],
    ["no time", [entry("a/x.jpg", 10, null), entry("b/x.jpg", 10, null)], []],
    [
      "an unparseable time",
      [entry("a/x.jpg", 10, "yesterday"), entry("b/x.jpg", 10, "yesterday")],
      [],
    ],
    [
      "the epoch itself",
      [entry("a/x.jpg", 10, "1970-01-01T00:00:00Z"), entry("b/x.jpg", 10, "1970-01-01T00:00:00Z")],
      [],
    ],
    [
      "the same instant written two ways",
      [
        entry("a/x.jpg", 10, "2024-03-01T08:00:00Z"),
        entry("b/x.jpg", 10, "2024-03-01T09:00:00+01:00"),
      ],
      [{ name: "x.jpg", count: 2, paths: ["a/x.jpg", "b/x.jpg"] }],
    ],
    [
      "size 0, another size, a folder",
      [entry("a/x", 0, at), entry("b/x", 0, at), entry("c/y", 1, at), entry("d/y", 2, at)],
      [],
    ],
    [
      "five sample paths, every copy counted; waste order with ties in first-seen order",
      [
        ...["1", "2"].map((d) => entry(`${d}/tie-a.bin`, 30, at)),
        ...["1", "2", "3", "4", "5", "6", "7"].map((d) => entry(`${d}/many.bin`, 5, at)),
        ...["1", "2"].map((d) => entry(`${d}/tie-b.bin`, 30, at)),
        ...["1", "2"].map((d) => entry(`${d}/big.bin`, 100, at)),
      ],
      [
        { name: "big.bin", count: 2, paths: ["1/big.bin", "2/big.bin"] },
        { name: "tie-a.bin", count: 2, paths: ["1/tie-a.bin", "2/tie-a.bin"] },
        {
          name: "many.bin",
          count: 7,
          paths: ["1", "2", "3", "4", "5"].map((d) => `${d}/many.bin`),
        },
        { name: "tie-b.bin", count: 2, paths: ["1/tie-b.bin", "2/tie-b.bin"] },
      ],
    ],
  ])("%s", (_name, entries, expected) => {
    const { groups } = computeDuplicateGroups(entries);
    expect(groups.map(({ name, count, paths }) => ({ name, count, paths }))).toStrictEqual(
      expected,
    );
    for (const group of groups) expect(group.wastedBytes).toBe((group.count - 1) * group.sizeBytes);
  });

  test("the summary sums file groups and the folder groups of the same entries", async () => {
    const entries = uploadFixture();
    const folderGroups = (await folderDuplicateGroups(entries))!;
    const { groups, summary } = computeDuplicateGroups(entries, folderGroups);
    expect(groups.map((group) => group.paths)).toStrictEqual(
      [4, 3, 2, 1, 0].map((i) => [`A/shot-${i}.jpg`, `B/shot-${i}.jpg`]),
    );
    expect(summary).toStrictEqual({
      duplicateBytes: 2 * (1000 + 1001 + 1002 + 1003 + 1004),
      duplicateFileCount: 10,
      duplicateFolderCount: 2,
      duplicateFolderGroupCount: 1,
      duplicateFolderWastedBytes: 5010,
      duplicateGroupCount: 5,
      duplicateWastedBytes: 5010,
    });
    expect(folderGroupRecord(folderGroups[0]!)).toStrictEqual({
      count: 2,
      groupKey: folderGroups[0]!.key,
      name: "A",
      paths: ["A", "B"],
      sizeBytes: 5010,
      wastedBytes: 5010,
      fileCount: 5,
    });
  });
});

describe("record batches", () => {
  test("1,234 entries without a root: the root first, then 500, 500 and 234 records", async () => {
    const entries = uploadFixture();
    // Runs of odd sizes, as text runs cut by characters give them.
    const runs = [entries.slice(0, 7), entries.slice(7, 777), entries.slice(777)];
    const totals = new CloudScanTotals();
    for (const run of runs) totals.add(run);
    expect([totals.entryCount, totals.folderCount, totals.fileCount]).toStrictEqual([
      1234, 4, 1230,
    ]);
    expect(totals.thumbnailCandidateCount).toBe(10);

    const batches = await collect(
      cloudRecordBatches(runs, { ...ids, rootPath: "/media/me/Shoots/", totals }),
    );
    expect(batches.map((batch) => batch.length)).toStrictEqual([500, 500, 234]);
    const flat = batches.flat();
    expect(flat[0]).toStrictEqual({
      childCount: 3,
      ...ids,
      kind: "folder",
      name: "Shoots",
      path: ".",
      size: totals.indexedBytes,
    });
    expect(flat.slice(1).map((record) => record.path)).toStrictEqual(
      entries.map((item) => item.relativePath),
    );
    expect(flat.filter((record) => record.pathHash !== undefined)).toHaveLength(1230);
    expect(flat.find((record) => record.path === "A")!.size).toBe(5010);
  });

  test("a result with its root sends it where it stands and makes up none", async () => {
    const entries = [{ ...folder("."), fileName: "Shoots" }, entry("a.jpg", 3)];
    const totals = new CloudScanTotals().add(entries);
    const batches = await collect(
      cloudRecordBatches([entries], { ...ids, rootPath: "/media/me/Shoots", totals }, 500),
    );
    expect(batches.flat().map((record) => [record.path, record.childCount])).toStrictEqual([
      [".", 1],
      ["a.jpg", undefined],
    ]);
    expect([totals.entryCount, totals.folderCount]).toStrictEqual([2, 1]);
  });

  test("a root with no name of its own is named by its path", async () => {
    const totals = new CloudScanTotals();
    const [[root]] = (await collect(cloudRecordBatches([], { ...ids, rootPath: "/", totals }))) as [
      [CloudFileRecord],
    ];
    expect([root.name, root.path, root.size]).toStrictEqual(["/", ".", 0]);
  });

  test("groups go in runs of 100", () => {
    const groups = Array.from({ length: 250 }, (_, i) => i);
    expect(inBatches(groups, 100).map((batch) => batch.length)).toStrictEqual([100, 100, 50]);
    expect(inBatches([], 100)).toStrictEqual([]);
  });
});
