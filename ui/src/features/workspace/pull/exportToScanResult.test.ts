import { describe, expect, test } from "vitest";
import { driveNameFromPath } from "../../../state/paths";
import {
  type SavedScanRoot,
  cloudThumbnailCount,
  workspaceExportRootPath,
  workspaceExportToScanResult,
} from "./exportToScanResult";
import { file, folder, workspaceExport } from "./testExports";

const convert = (fields: Parameters<typeof workspaceExport>[0], saved: SavedScanRoot[] = []) =>
  workspaceExportToScanResult(workspaceExport(fields), "Bar Studio", saved);

const converted = (fields: Parameters<typeof workspaceExport>[0]) => {
  const { result, refusal } = convert(fields);
  if (!result) throw new Error(`not converted: ${refusal}`);
  return result;
};

const iso = (ms: number) => new Date(ms).toISOString();

describe("root path", () => {
  test.each([
    [
      "owned, with location",
      { ownedByCurrentUser: true, drive: { location: "/media/u/Field" } },
      "/media/u/Field",
    ],
    ["owned, without location", { ownedByCurrentUser: true }, "/Volumes/Field"],
    [
      "owned, empty location",
      { ownedByCurrentUser: true, drive: { location: "" } },
      "/Volumes/Field",
    ],
    [
      "owned only when true",
      { ownedByCurrentUser: "true", drive: { location: "/x" } },
      "workspace://Bar%20Studio/Field",
    ],
    [
      "another member's",
      { drive: { name: "Field Drive #1" } },
      "workspace://Bar%20Studio/Field%20Drive%20%231",
    ],
    ["a name with a slash", { drive: { name: "A/B?" } }, "workspace://Bar%20Studio/A%2FB%3F"],
    [
      "a name with a surrogate pair",
      { drive: { name: "\u{1F4F7}" } },
      "workspace://Bar%20Studio/%F0%9F%93%B7",
    ],
  ])("%s", (_, fields, root) => {
    const result = converted(fields);
    expect(result.rootPath).toBe(root);
    if (root.startsWith("workspace://")) {
      expect(driveNameFromPath(root)).toBe(workspaceExport(fields).drive.name);
    }
  });
});

// encodeURIComponent throws on a lone surrogate: only that export is refused.
describe("names that cannot be encoded", () => {
  const lone = "Field \uD800";
  test.each([
    ["a drive name", workspaceExport({ drive: { name: lone } }), "Bar Studio", []],
    ["a workspace name", workspaceExport(), lone, []],
    [
      "a drive id, when another drive holds the plain root",
      workspaceExport({ drive: { _id: "d\uDC00" } }),
      "Bar Studio",
      [{ id: "workspace:s0", rootPath: "workspace://Bar%20Studio/Field", cloudDriveId: "d0" }],
    ],
  ])("%s", (_, entry, workspaceName, saved) => {
    expect(workspaceExportToScanResult(entry, workspaceName, saved)).toEqual({
      result: null,
      scanTimeMs: null,
      refusal: "unencodableName",
    });
  });

  test("an owned drive keeps its location whatever its names", () => {
    const entry = workspaceExport({
      ownedByCurrentUser: true,
      drive: { name: lone, location: "/media/u/Field" },
    });
    expect(workspaceExportRootPath(entry, lone)).toBe("/media/u/Field");
  });

  // The catalogue refuses a whole scan over one such text, so the export is refused here.
  test.each([
    ["an owned drive's name", { ownedByCurrentUser: true, drive: { name: lone } }],
    ["an owned drive's location", { ownedByCurrentUser: true, drive: { location: `/m/${lone}` } }],
    ["a file's path", { files: [file(`a/${lone}.jpg`)] }],
    ["a detail of the drive, written after the scan", { drive: { notes: lone } }],
    [
      "a value inside a file's photo details",
      { files: [file("a.jpg", { photoExif: { cameraMake: lone } })] },
    ],
  ])("%s", (_, fields) => {
    expect(convert(fields)).toEqual({ result: null, scanTimeMs: null, refusal: "unreadableText" });
  });

  test("a surrogate pair in a file's path is kept", () => {
    expect(converted({ files: [file("a/\u{1F4F7}.jpg")] }).entries[1]!.relativePath).toBe(
      "a/\u{1F4F7}.jpg",
    );
  });
});

describe("two drives of one name", () => {
  const plain = "workspace://Bar%20Studio/Untitled";
  const drive = (id: string, name = "Untitled") => workspaceExport({ drive: { _id: id, name } });
  const first: SavedScanRoot = { id: "workspace:s1", rootPath: plain, cloudDriveId: "d1" };
  const second: SavedScanRoot = {
    id: "workspace:s2",
    rootPath: `${plain}/d%202`,
    cloudDriveId: "d 2",
  };

  test.each([
    ["the first keeps the plain root", drive("d1"), [], plain],
    ["another drive gets its id", drive("d 2"), [first], `${plain}/d%202`],
    ["the first's later export", drive("d1"), [first, second], plain],
    ["the second's later export", drive("d 2"), [first, second], `${plain}/d%202`],
    ["a renamed drive keeps its root", drive("d 2", "Renamed"), [first, second], `${plain}/d%202`],
    [
      "a scan made here holds no workspace root",
      drive("d1"),
      [{ id: "local", rootPath: "/x", cloudDriveId: "d1" }],
      plain,
    ],
  ])("%s", (_, entry, saved, root) => {
    expect(workspaceExportRootPath(entry, "Bar Studio", saved)).toBe(root);
  });

  test("names read the second segment only", () => {
    expect(driveNameFromPath(`${plain}/d%202`)).toBe("Untitled");
  });

  test("an owned drive keeps its location", () => {
    const owned = workspaceExport({
      ownedByCurrentUser: true,
      drive: { _id: "d 2", name: "Untitled", location: plain },
    });
    expect(workspaceExportRootPath(owned, "Bar Studio", [first])).toBe(plain);
  });
});

describe("entries", () => {
  test("the root record and repeated paths are dropped; skipped counts records as listed", () => {
    const result = converted({
      drive: { name: "Field Drive" },
      files: [
        folder(".", 30),
        file("a.jpg", { size: 10 }),
        file("a.jpg", { size: 99 }),
        file("b", { size: 20 }),
      ],
    });
    expect(
      result.entries.map((entry) => [entry.relativePath, entry.fileName, entry.sizeBytes]),
    ).toEqual([
      [".", "Field Drive", 0],
      ["a.jpg", "a.jpg", 10],
      ["b", "b", 20],
    ]);
    expect(result.skippedEntries).toBe(0);
    expect(result.rootAvailableBytes).toBe(500_000_000_000 - 30);
  });

  test("6,000 listed, 5,000 carried: 1,000 skipped", () => {
    const files = Array.from({ length: 5000 }, (_, index) => file(`f${index}`));
    const result = converted({ files, scan: { fileCount: 5500, folderCount: 500 } });
    expect(result.entries).toHaveLength(5001);
    expect(result.skippedEntries).toBe(1000);
  });

  test.each([
    ["more carried than listed", { fileCount: 0, folderCount: 0 }, 0],
    ["counts that are no numbers", { fileCount: "9", folderCount: null }, 0],
  ])("skipped: %s", (_, scan, skipped) => {
    expect(converted({ scan }).skippedEntries).toBe(skipped);
  });

  test("a file's fields", () => {
    const exif = { width: 640, cameraMake: "Canon" };
    const [, photo, dir] = converted({
      files: [
        file("p/a.CR3", {
          size: 5,
          extension: "CR3",
          modifiedAt: 0,
          photoExif: exif,
          thumbnailR2Key: "k",
          thumbnailContentType: "image/jpeg",
          thumbnailSize: 7,
        }),
        folder("p", 5),
      ],
    }).entries;
    expect(photo).toEqual({
      fileName: "a.CR3",
      relativePath: "p/a.CR3",
      extension: "CR3",
      sizeBytes: 5,
      modifiedAt: "1970-01-01T00:00:00.000Z",
      isDirectory: false,
      photoExif: exif,
      thumbnailR2Key: "k",
      thumbnailContentType: "image/jpeg",
      thumbnailSize: 7,
    });
    expect(dir).toMatchObject({
      isDirectory: true,
      extension: null,
      photoExif: null,
      thumbnailR2Key: null,
    });
  });

  test.each([
    ["absent", undefined],
    ["a text", "2026-03-01T10:00:00Z"],
    ["beyond Date's range", 1e20],
    ["not finite", Number.NaN],
  ])("modifiedAt %s is left out", (_, modifiedAt) => {
    expect(converted({ files: [file("a", { modifiedAt })] }).entries[1]!.modifiedAt).toBeNull();
  });

  test("cloud previews are the entries with a workspace thumbnail", () => {
    const result = converted({
      files: [
        file("a", { thumbnailR2Key: "k1" }),
        file("b", { thumbnailR2Key: null }),
        file("c", { thumbnailR2Key: "k2" }),
      ],
    });
    expect(cloudThumbnailCount(result)).toBe(2);
  });
});

describe("totals", () => {
  test.each([
    [
      "no totals, little indexed",
      {},
      [file("a", { size: 100 }), folder("d", 1e12)],
      500_000_000_000,
      500_000_000_000 - 100,
    ],
    ["no totals, much indexed", {}, [file("a", { size: 2e11 })], 8e11, 6e11],
    ["a total smaller than indexed", { totalBytes: 1000 }, [file("a", { size: 5000 })], 1000, 0],
    ["both recorded", { totalBytes: 1000, availableBytes: 0 }, [file("a", { size: 10 })], 1000, 0],
    [
      "totals that are no numbers",
      { totalBytes: "1000", availableBytes: null },
      [file("a", { size: 10 })],
      500_000_000_000,
      500_000_000_000 - 10,
    ],
  ])("%s", (_, drive, files, total, available) => {
    const result = converted({ drive, files });
    expect([result.rootTotalBytes, result.rootAvailableBytes]).toEqual([total, available]);
  });
});

describe("scan time", () => {
  const completed = Date.UTC(2026, 2, 1, 10);
  const started = Date.UTC(2026, 2, 1, 9);
  test.each([
    ["completedAt", { completedAt: completed, startedAt: started }, iso(completed)],
    ["startedAt without completedAt", { completedAt: undefined, startedAt: started }, iso(started)],
    [
      "startedAt past an unusable completedAt",
      { completedAt: 1e20, startedAt: started },
      iso(started),
    ],
  ])("%s", (_, scan, scannedAt) => {
    const result = converted({ scan });
    expect(result.scannedAt).toBe(scannedAt);
    expect(result.entries[0]!.modifiedAt).toBe(scannedAt);
    expect(result.errors).toEqual([]);
  });

  test.each([
    ["neither", { completedAt: undefined, startedAt: undefined }],
    ["neither usable", { completedAt: "yesterday", startedAt: -9e15 }],
  ])("%s: not converted", (_, scan) => {
    expect(convert({ scan })).toEqual({ result: null, scanTimeMs: null, refusal: "noScanTime" });
  });
});
