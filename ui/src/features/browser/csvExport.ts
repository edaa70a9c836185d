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
    String(isRoot ? 0 : levelOf(entry.relativePath)),
  ];
}

function levelOf(relativePath: string): number {
  let level = 1;
  for (let at = relativePath.indexOf("/"); at >= 0; at = relativePath.indexOf("/", at + 1)) level++;
  return level;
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

function csvLines(entries: readonly ExportedEntry[], rootPath: string): string[] {
  const lines = [CSV_HEADER.map(csvField).join(",")];
  if (!entries.some((entry) => entry.relativePath === ROOT)) {
    lines.push(csvRow(rootEntry(rootPath), rootPath).map(csvField).join(","));
  }
  for (const entry of entries) lines.push(csvRow(entry, rootPath).map(csvField).join(","));
  return lines;
}

/** The whole export: byte-order mark, header, rows joined by line feeds, none after the last. */
export function csvExportText(entries: readonly ExportedEntry[], rootPath: string): string {
  return BYTE_ORDER_MARK + csvLines(entries, rootPath).join("\n");
}

// What JSON.stringify escapes in a text; a line without any is its own JSON form.
const JSON_ESCAPED = /["\\\u0000-\u001f\ud800-\udfff]/;

/**
 * The export as a JSON string, exactly `JSON.stringify(csvExportText(…))`, written line by line:
 * a drive's export is hundreds of megabytes, and stringifying it whole holds the page for
 * seconds.
 */
export function csvExportJson(entries: readonly ExportedEntry[], rootPath: string): string {
  const lines = csvLines(entries, rootPath);
  for (let index = 0; index < lines.length; index += 1) {
    const line = lines[index]!;
    if (JSON_ESCAPED.test(line)) lines[index] = JSON.stringify(line).slice(1, -1);
  }
  return `"${BYTE_ORDER_MARK}${lines.join("\\n")}"`;
}

export function csvExportFileName(rootPath: string): string {
  return `${driveNameFromPath(rootPath)}-contents.csv`.replace(FILE_NAME_UNSAFE, "-");
}

export function csvExportTitle(rootPath: string): string {
  return `Export ${driveNameFromPath(rootPath)} contents as CSV`;
}
