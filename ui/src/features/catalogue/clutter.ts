// What a drive's file system, trash or thumbnail cache leaves behind. A fresh mount that shows
// only these names has not shown its real contents yet, and the library never lists them as
// preview folders. Names compare without letter case; "._" and ".Trash-" are prefixes.

// The same names the scanner skips (its SCAN_SKIP_NAMES); the test reads that table.
export const SYSTEM_CLUTTER_NAMES = [
  "$RECYCLE.BIN",
  ".apdisk",
  ".CacheDeleteDiscardedCaches",
  ".DocumentRevisions-V100",
  ".DS_Store",
  ".fseventsd",
  ".Spotlight-V100",
  ".TemporaryItems",
  ".Trash",
  ".Trashes",
  ".VolumeIcon.icns",
  ".VolumeIcon.ico",
  "desktop.ini",
  "ehthumbs.db",
  "lost+found",
  "RECYCLER",
  "Recycled",
  "System Volume Information",
  "Thumbs.db",
];

const CLUTTER_NAMES = new Set(SYSTEM_CLUTTER_NAMES.map((name) => name.toLowerCase()));

const CLUTTER_PREFIXES = ["._", ".Trash-"];

/** One file or folder name, without its path. */
export function isSystemClutterName(name: string): boolean {
  return (
    CLUTTER_PREFIXES.some((prefix) => name.startsWith(prefix)) ||
    CLUTTER_NAMES.has(name.toLowerCase())
  );
}

/** True when the name or any folder on the way to it is clutter. */
export function isSystemClutterEntry(entry: { fileName: string; relativePath: string }): boolean {
  return (
    isSystemClutterName(entry.fileName) || entry.relativePath.split("/").some(isSystemClutterName)
  );
}

/** A real entry other than the scanned root ".". */
export function isReadableEntry(entry: { fileName: string; relativePath: string }): boolean {
  return entry.relativePath !== "." && !isSystemClutterEntry(entry);
}
