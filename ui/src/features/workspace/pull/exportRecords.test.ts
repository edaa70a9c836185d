import { describe, expect, test } from "vitest";
import { readMetadataEvent, readWorkspaceExport } from "./exportRecords";
import { file, workspaceExport } from "./testExports";

// An export as the service sends it, with `change` applied to a copy.
const sent = (change: (item: Record<string, any>) => void) => {
  const item = structuredClone(workspaceExport()) as Record<string, any>;
  change(item);
  return item;
};

describe("an export's shape", () => {
  test.each([
    ["no record", null, "export", null],
    ["a scan that is null", (e: any) => (e.scan = null), "scan", null],
    ["a scan without an id", (e: any) => delete e.scan._id, "scan", null],
    ["a root path that is no text", (e: any) => (e.scan.rootPath = 4), "scan", "s1"],
    ["a drive that is null", (e: any) => (e.drive = null), "drive", "s1"],
    ["a drive name that is null", (e: any) => (e.drive.name = null), "drive", "s1"],
    ["files that are no list", (e: any) => (e.files = {}), "files", "s1"],
    ["a file that is null", (e: any) => e.files.push(null), "files", "s1"],
    ["a size that is text", (e: any) => (e.files[0].size = "big"), "files", "s1"],
    ["a negative size", (e: any) => (e.files[0].size = -1), "files", "s1"],
    ["a fractional size", (e: any) => (e.files[0].size = 1.5), "files", "s1"],
    ["a name that is null", (e: any) => (e.files[0].name = null), "files", "s1"],
    ["no kind", (e: any) => delete e.files[0].kind, "files", "s1"],
    ["an extension that is a number", (e: any) => (e.files[0].extension = 3), "files", "s1"],
    ["a thumbnail size that is text", (e: any) => (e.files[0].thumbnailSize = "1"), "files", "s1"],
    ["EXIF that is a list", (e: any) => (e.files[0].photoExif = []), "files", "s1"],
    [
      "an EXIF width past 32 bits",
      (e: any) => (e.files[0].photoExif = { width: 2 ** 32 }),
      "files",
      "s1",
    ],
    [
      "an EXIF make that is a number",
      (e: any) => (e.files[0].photoExif = { cameraMake: 5 }),
      "files",
      "s1",
    ],
  ])("%s: refused for its %s", (_, change, part, cloudScanId) => {
    const reading = readWorkspaceExport(change === null ? null : sent(change as never));
    expect(reading).toMatchObject({ entry: null, unreadable: part, cloudScanId });
  });

  test("a whole export reads with its records cut to the known fields", () => {
    const item = sent((e) => {
      e.files = [
        {
          ...file("a.jpg", { size: 10, extension: null, thumbnailSize: 3 }),
          modifiedAt: "not a time",
          photoExif: { width: 640, cameraMake: "X", unknown: 1 },
          extra: true,
        },
      ];
    });
    const reading = readWorkspaceExport(item);
    expect(reading.unreadable).toBeNull();
    const [read] = reading.entry!.files;
    expect(read).toEqual({
      path: "a.jpg",
      name: "a.jpg",
      kind: "file",
      size: 10,
      extension: null,
      // Loose: the conversion reads a time that is no number as none.
      modifiedAt: "not a time",
      photoExif: {
        capturedAt: null,
        width: 640,
        height: null,
        cameraMake: "X",
        cameraModel: null,
        lensModel: null,
        aperture: null,
        exposureTime: null,
        exposureBias: null,
        focalLength: null,
        iso: null,
        orientation: null,
        colorSpace: null,
      },
      thumbnailR2Key: null,
      thumbnailContentType: null,
      thumbnailSize: 3,
    });
  });
});

describe("an event's shape", () => {
  test.each([[null], ["x"], [[1]]])("%j reads as an empty event", (value) => {
    expect(readMetadataEvent(value)).toEqual({});
  });

  test("a record is read as it came", () => {
    const event = { entityType: "drive", operation: "update", payload: { notes: "n" } };
    expect(readMetadataEvent(event)).toBe(event);
  });
});
