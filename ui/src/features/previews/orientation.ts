// How a picture stands: thumbnails keep the camera's pixel order and carry the EXIF orientation,
// so the views rotate or mirror them with a CSS transform. Orientations 5 to 8 turn the picture
// a quarter, so their EXIF width and height swap before the shape is judged.
import type { PhotoExif } from "../../native/records";

export type ImageShape = "landscape" | "portrait" | "square";

const TRANSFORMS: Readonly<Record<number, string>> = {
  2: "scaleX(-1)",
  3: "rotate(180deg)",
  4: "scaleY(-1)",
  5: "scaleX(-1) rotate(90deg)",
  6: "rotate(90deg)",
  7: "scaleX(-1) rotate(270deg)",
  8: "rotate(270deg)",
};

// Within this ratio either way a picture counts as square.
const SQUARE_TOLERANCE = 1.08;

export const PREVIEW_FRAME_CLASS = "inspector-preview-image-frame";

export function orientationTransform(orientation: number | null | undefined): string | null {
  if (orientation == null) return null;
  return TRANSFORMS[orientation] ?? null;
}

export function isSidewaysOrientation(orientation: number | null | undefined): boolean {
  return orientation === 5 || orientation === 6 || orientation === 7 || orientation === 8;
}

export function imageShape(width: number, height: number): ImageShape | null {
  // Written so that NaN, like 0 or less, has no shape.
  if (!(width > 0 && height > 0)) return null;
  if (width > height * SQUARE_TOLERANCE) return "landscape";
  if (height > width * SQUARE_TOLERANCE) return "portrait";
  return "square";
}

export function exifShape(photoExif: PhotoExif | null | undefined): ImageShape | null {
  if (!photoExif || photoExif.width == null || photoExif.height == null) return null;
  const { width, height, orientation } = photoExif;
  return isSidewaysOrientation(orientation) ? imageShape(height, width) : imageShape(width, height);
}

/** The classes of the preview stage's frame for a picture's orientation and known shape. */
export function previewFrameClassName(
  orientation: number | null | undefined,
  shape: ImageShape | null,
): string {
  if (isSidewaysOrientation(orientation)) return `${PREVIEW_FRAME_CLASS} is-sideways is-portrait`;
  return shape ? `${PREVIEW_FRAME_CLASS} is-${shape}` : PREVIEW_FRAME_CLASS;
}
