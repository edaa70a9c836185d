import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { describe, expect, test } from "vitest";
import {
  isPreviewableEntry,
  PREVIEWABLE_DOCUMENT_EXTENSIONS,
  PREVIEWABLE_EXTENSIONS,
  PREVIEWABLE_IMAGE_EXTENSIONS,
  PREVIEWABLE_VIDEO_EXTENSIONS,
  RAW_PHOTO_EXTENSIONS,
} from "./previewable";

describe("previewable files", () => {
  test("54 distinct lower-case extensions over the four classes", () => {
    const lists = [
      PREVIEWABLE_IMAGE_EXTENSIONS,
      RAW_PHOTO_EXTENSIONS,
      PREVIEWABLE_VIDEO_EXTENSIONS,
      PREVIEWABLE_DOCUMENT_EXTENSIONS,
    ];
    expect(lists.map((list) => list.length)).toEqual([9, 23, 10, 12]);
    expect(PREVIEWABLE_EXTENSIONS.size).toBe(54);
    for (const extension of PREVIEWABLE_EXTENSIONS) expect(extension).toBe(extension.toLowerCase());
  });

  test.each([
    ["jpg", false, true],
    ["JPG", false, true],
    ["Cr3", false, true],
    ["r3d", false, true],
    ["indd", false, true],
    ["txt", false, true],
    ["jpg", true, false],
    [null, false, false],
    ["", false, false],
    ["heic", false, false],
    ["jpg ", false, false],
    ["constructor", false, false],
  ])("extension %j, folder %s: %s", (extension, isDirectory, expected) => {
    expect(isPreviewableEntry({ extension, isDirectory })).toBe(expected);
  });
});

// The native half's one copy of each list, read from its source.
const NATIVE_TABLES = readFileSync(
  fileURLToPath(new URL("../../../../src/util/media_extensions.h", import.meta.url)),
  "utf8",
);

function nativeList(name: string): string[] {
  const body = new RegExp(`\\b${name}\\[\\] = \\{([^}]*)\\}`).exec(NATIVE_TABLES)?.[1];
  if (body === undefined) throw new Error(`${name} is not in the native table`);
  return [...body.matchAll(/"([^"]*)"/g)].map((match) => match[1] ?? "");
}

describe("the native half's lists", () => {
  test("RAW photos and videos are the same lists", () => {
    expect(RAW_PHOTO_EXTENSIONS).toEqual(nativeList("RAW_PHOTO_EXTENSIONS"));
    expect(PREVIEWABLE_VIDEO_EXTENSIONS).toEqual(nativeList("VIDEO_EXTENSIONS"));
  });

  test("images and documents: every one the native half pictures, and text files besides", () => {
    const pictured = ["COMMON_IMAGE_EXTENSIONS", "TIFF_EXTENSIONS", "RENDERED_DOCUMENT_EXTENSIONS"];
    expect([...PREVIEWABLE_IMAGE_EXTENSIONS, ...PREVIEWABLE_DOCUMENT_EXTENSIONS].sort()).toEqual(
      [...pictured.flatMap(nativeList), "txt"].sort(),
    );
  });
});
