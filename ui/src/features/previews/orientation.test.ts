import { describe, expect, test } from "vitest";
import type { PhotoExif } from "../../native/records";
import {
  exifShape,
  imageShape,
  orientationTransform,
  previewFrameClassName,
  type ImageShape,
} from "./orientation";

const exif = (width: number | null, height: number | null, orientation: number | null) =>
  ({ width, height, orientation }) as PhotoExif;

describe("orientation", () => {
  test.each([
    [1, null],
    [2, "scaleX(-1)"],
    [3, "rotate(180deg)"],
    [4, "scaleY(-1)"],
    [5, "scaleX(-1) rotate(90deg)"],
    [6, "rotate(90deg)"],
    [7, "scaleX(-1) rotate(270deg)"],
    [8, "rotate(270deg)"],
    [0, null],
    [9, null],
    [6.5, null],
    [Number.NaN, null],
    [null, null],
    [undefined, null],
  ])("orientation %s: %s", (orientation, transform) => {
    expect(orientationTransform(orientation)).toBe(transform);
  });

  test.each<[number, number, ImageShape | null]>([
    [0, 100, null],
    [100, 0, null],
    [-100, 50, null],
    [Number.NaN, 50, null],
    [100, 100, "square"],
    [1080, 1000, "square"],
    [1081, 1000, "landscape"],
    [1000, 1080, "square"],
    [1000, 1081, "portrait"],
    [4000, 3000, "landscape"],
  ])("%s x %s: %s", (width, height, shape) => {
    expect(imageShape(width, height)).toBe(shape);
  });

  test.each<[PhotoExif | null, ImageShape | null]>([
    [exif(4000, 3000, 1), "landscape"],
    [exif(4000, 3000, null), "landscape"],
    [exif(4000, 3000, 3), "landscape"],
    [exif(4000, 3000, 5), "portrait"],
    [exif(4000, 3000, 6), "portrait"],
    [exif(4000, 3000, 7), "portrait"],
    [exif(4000, 3000, 8), "portrait"],
    [exif(3000, 4000, 8), "landscape"],
    [exif(1080, 1000, 6), "square"],
    [exif(4000, null, 6), null],
    [exif(null, 3000, 1), null],
    [null, null],
  ])("EXIF %j: %s", (photoExif, shape) => {
    expect(exifShape(photoExif)).toBe(shape);
  });

  test.each<[number | null, ImageShape | null, string]>([
    [6, exifShape(exif(4000, 3000, 6)), "inspector-preview-image-frame is-sideways is-portrait"],
    // A sideways picture is framed upright whatever shape its pixels had.
    [8, "landscape", "inspector-preview-image-frame is-sideways is-portrait"],
    [3, "landscape", "inspector-preview-image-frame is-landscape"],
    [1, "square", "inspector-preview-image-frame is-square"],
    [null, "portrait", "inspector-preview-image-frame is-portrait"],
    [null, null, "inspector-preview-image-frame"],
  ])("frame of orientation %s, shape %s", (orientation, shape, className) => {
    expect(previewFrameClassName(orientation, shape)).toBe(className);
  });
});
