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

const csvLine = (row: readonly string[]) => row.map(csvField).join(",");
const hasRootRow = (entries: readonly ExportedEntry[]) =>
  entries.some((entry) => entry.relativePath === ROOT);

function csvLines(entries: readonly ExportedEntry[], rootPath: string): string[] {
  const lines = [csvLine(CSV_HEADER)];
  if (!hasRootRow(entries)) lines.push(csvLine(csvRow(rootEntry(rootPath), rootPath)));
  for (const entry of entries) lines.push(csvLine(csvRow(entry, rootPath)));
  return lines;
}

/** The whole export: byte-order mark, header, rows joined by line feeds, none after the last. */
export function csvExportText(entries: readonly ExportedEntry[], rootPath: string): string {
  return BYTE_ORDER_MARK + csvLines(entries, rootPath).join("\n");
}

// What JSON.stringify escapes in a text; a line without any is its own JSON form.
// eslint-disable-next-line no-control-regex -- the control characters are what it escapes
const JSON_ESCAPED = /["\\\u0000-\u001f\ud800-\udfff]/;
const jsonInside = (line: string) =>
  JSON_ESCAPED.test(line) ? JSON.stringify(line).slice(1, -1) : line;

/** One run of entries' rows as they stand inside the export's JSON string, and whether the root was among them. */
export interface CsvRowsRun {
  json: string;
  hasRoot: boolean;
}

export function csvRowsRun(entries: readonly ExportedEntry[], rootPath: string): CsvRowsRun {
  const lines = entries.map((entry) => jsonInside(csvLine(csvRow(entry, rootPath))));
  return { json: lines.join("\\n"), hasRoot: hasRootRow(entries) };
}

/**
 * The export as the pieces of one JSON string, exactly `JSON.stringify(csvExportText(…))` once
 * joined: the header, the root row when no run held it, then the runs in order. A drive's
 * export is hundreds of megabytes; the bridge sends the pieces without joining them.
 */
export function csvExportJsonPieces(runs: readonly CsvRowsRun[], rootPath: string): string[] {
  let head = `"${BYTE_ORDER_MARK}${jsonInside(csvLine(CSV_HEADER))}`;
  if (!runs.some((run) => run.hasRoot)) {
    head += `\\n${jsonInside(csvLine(csvRow(rootEntry(rootPath), rootPath)))}`;
  }
  const pieces = [head];
  for (const run of runs) if (run.json !== "") pieces.push("\\n", run.json);
  pieces.push('"');
  return pieces;
}

export function csvExportJson(entries: readonly ExportedEntry[], rootPath: string): string {
  return csvExportJsonPieces([csvRowsRun(entries, rootPath)], rootPath).join("");
}

export function csvExportFileName(rootPath: string): string {
  return `${driveNameFromPath(rootPath)}-contents.csv`.replace(FILE_NAME_UNSAFE, "-");
}

export function csvExportTitle(rootPath: string): string {
  return `Export ${driveNameFromPath(rootPath)} contents as CSV`;
}
