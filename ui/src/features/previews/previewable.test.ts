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
