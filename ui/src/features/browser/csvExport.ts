// The open drive's catalogue as a CSV text: one header row, then one row per entry in the
// catalogue's order, the root row first. Names come from the drive, so a name a spreadsheet
// would read as a formula ("=HYPERLINK(…)") gets a leading apostrophe in the path columns.
import type { ScanEntry } from "../../native/records";
import { driveNameFromPath } from "../../state/paths";
import { parentFolderPath, ROOT_PATH as ROOT } from "./catalogueResult";

export const CSV_HEADER = [
  "Type",
  "Name",
  "Relative Path",
  "Full Path",
  "Size (Bytes)",
  "Modified At",
  "Parent Path",
  "Level",
];

const BYTE_ORDER_MARK = "\uFEFF";
const FORMULA_START = /^[=+\-@\t\r]/;
const NEEDS_QUOTES = /[",\n\r]/;
const FILE_NAME_UNSAFE = /[/:\\?%*"<>|]/g;

type ExportedEntry = Pick<
  ScanEntry,
  "fileName" | "relativePath" | "sizeBytes" | "modifiedAt" | "isDirectory"
>;

/** One field as written: quoted, inner quotes doubled, when it holds a quote, comma or line break. */
export function csvField(value: string): string {
  return NEEDS_QUOTES.test(value) ? `"${value.replace(/"/g, '""')}"` : value;
}

/** A name or path that a spreadsheet must show as text, never run. */
export function formulaSafe(value: string): string {
  return FORMULA_START.test(value) ? `'${value}` : value;
}

// A root that already ends in a separator ("/") takes the path without another one.
function fullPath(rootPath: string, relativePath: string): string {
  if (relativePath === ROOT) return rootPath;
  return /[/\\]$/.test(rootPath) ? rootPath + relativePath : `${rootPath}/${relativePath}`;
}

export function csvRow(entry: ExportedEntry, rootPath: string): string[] {
  const isRoot = entry.relativePath === ROOT;
  return [
    entry.isDirectory ? "Folder" : "File",
    formulaSafe(entry.fileName),
    formulaSafe(entry.relativePath),
    formulaSafe(fullPath(rootPath, entry.relativePath)),
    String(entry.isDirectory ? 0 : entry.sizeBytes),
    entry.modifiedAt ?? "",
    formulaSafe(isRoot ? ROOT : parentFolderPath(entry.relativePath)),
    String(isRoot ? 0 : entry.relativePath.split("/").length),
  ];
}

// The catalogue keeps no row for the scanned root; the export still starts with one.
function rootEntry(rootPath: string): ExportedEntry {
  return {
    fileName: driveNameFromPath(rootPath),
    relativePath: ROOT,
    sizeBytes: 0,
    modifiedAt: null,
    isDirectory: true,
  };
}

/** The whole export: byte-order mark, header, rows joined by line feeds, none after the last. */
export function csvExportText(entries: readonly ExportedEntry[], rootPath: string): string {
  const lines = [CSV_HEADER.map(csvField).join(",")];
  if (!entries.some((entry) => entry.relativePath === ROOT)) {
    lines.push(csvRow(rootEntry(rootPath), rootPath).map(csvField).join(","));
  }
  for (const entry of entries) lines.push(csvRow(entry, rootPath).map(csvField).join(","));
  return BYTE_ORDER_MARK + lines.join("\n");
}

export function csvExportFileName(rootPath: string): string {
  return `${driveNameFromPath(rootPath)}-contents.csv`.replace(FILE_NAME_UNSAFE, "-");
}

export function csvExportTitle(rootPath: string): string {
  return `Export ${driveNameFromPath(rootPath)} contents as CSV`;
}
