// The extensions whose files get a picture: the browser's media preview, the thumbnail
// uploads and the storage categories read the same lists. The native half writes its lists once
// in src/util/media_extensions.h; previewable.test.ts compares these with them.
export const PREVIEWABLE_IMAGE_EXTENSIONS = [
  "jpg",
  "jpeg",
  "png",
  "svg",
  "gif",
  "webp",
  "tif",
  "tiff",
  "bmp",
] as const;

export const RAW_PHOTO_EXTENSIONS = [
  "arw",
  "cr2",
  "cr3",
  "dng",
  "erf",
  "gpr",
  "iiq",
  "k25",
  "kdc",
  "mef",
  "mos",
  "mrw",
  "nef",
  "nrw",
  "orf",
  "pef",
  "raf",
  "raw",
  "rw2",
  "rwl",
  "sr2",
  "srf",
  "x3f",
] as const;

export const PREVIEWABLE_VIDEO_EXTENSIONS = [
  "mp4",
  "mov",
  "m4v",
  "avi",
  "mkv",
  "wmv",
  "mpeg",
  "mpg",
  "mxf",
  "r3d",
] as const;

export const PREVIEWABLE_DOCUMENT_EXTENSIONS = [
  "pdf",
  "psd",
  "ai",
  "indd",
  "doc",
  "docx",
  "ppt",
  "pptx",
  "xls",
  "xlsx",
  "rtf",
  "txt",
] as const;

export const PREVIEWABLE_EXTENSIONS: ReadonlySet<string> = new Set([
  ...PREVIEWABLE_IMAGE_EXTENSIONS,
  ...RAW_PHOTO_EXTENSIONS,
  ...PREVIEWABLE_VIDEO_EXTENSIONS,
  ...PREVIEWABLE_DOCUMENT_EXTENSIONS,
]);

export function isPreviewableEntry(entry: {
  isDirectory: boolean;
  extension: string | null;
}): boolean {
  if (entry.isDirectory || !entry.extension) return false;
  return PREVIEWABLE_EXTENSIONS.has(entry.extension.toLowerCase());
}
