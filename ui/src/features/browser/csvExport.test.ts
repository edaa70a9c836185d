import { describe, expect, test } from "vitest";
import type { ScanEntry } from "../../native/records";
import {
  csvExportFileName,
  csvExportJson,
  csvExportJsonPieces,
  csvExportText,
  csvExportTitle,
  csvField,
  csvRow,
  csvRowsRun,
} from "./csvExport";

function entry(relativePath: string, fields: Partial<ScanEntry> = {}): ScanEntry {
  return {
    fileName: relativePath.split("/").pop()!,
    relativePath,
    extension: null,
    sizeBytes: 10,
    modifiedAt: "2024-05-01T10:00:00Z",
    isDirectory: false,
    photoExif: null,
    thumbnailR2Key: null,
    thumbnailContentType: null,
    thumbnailSize: null,
    ...fields,
  };
}

describe("CSV fields", () => {
  test.each([
    ["plain.jpg", "plain.jpg"],
    ["a,b.jpg", '"a,b.jpg"'],
    ['say "hi".jpg', '"say ""hi"".jpg"'],
    ["two\nlines", '"two\nlines"'],
    ["carriage\rreturn", '"carriage\rreturn"'],
  ])("%j is written %j", (value, written) => {
    expect(csvField(value)).toBe(written);
  });

  // The name column as exported: formula starts get an apostrophe, then quoting applies.
  test.each([
    ["=1+1", "'=1+1"],
    ["+x", "'+x"],
    ["-x", "'-x"],
    ["@x", "'@x"],
    ["\tx", "'\tx"],
    ["\rx", `"'\rx"`],
    ["a=b", "a=b"],
    ["=a,b", `"'=a,b"`],
  ])("the name %j is exported as %j", (name, written) => {
    const row = csvRow(entry(name), "/media/u/Shoot");
    expect(csvField(row[1]!)).toBe(written);
    expect(csvField(row[2]!)).toBe(written);
  });
});

describe("CSV rows", () => {
  const root = "/media/u/Shoot";

  test.each([
    [
      "the root",
      entry(".", { fileName: "Shoot", isDirectory: true, sizeBytes: 0, modifiedAt: null }),
      ["Folder", "Shoot", ".", root, "0", "", ".", "0"],
    ],
    [
      "a top-level file",
      entry("a.jpg"),
      ["File", "a.jpg", "a.jpg", `${root}/a.jpg`, "10", "2024-05-01T10:00:00Z", ".", "1"],
    ],
    [
      "a deeper file without a time",
      entry("x/y/b.cr3", { modifiedAt: null }),
      ["File", "b.cr3", "x/y/b.cr3", `${root}/x/y/b.cr3`, "10", "", "x/y", "3"],
    ],
    [
      "a folder with a total",
      entry("x/-old", { isDirectory: true, sizeBytes: 99 }),
      ["Folder", "'-old", "x/-old", `${root}/x/-old`, "0", "2024-05-01T10:00:00Z", "x", "2"],
    ],
    [
      "a file in a folder named for a formula",
      entry("@eaDir/c"),
      ["File", "c", "'@eaDir/c", `${root}/@eaDir/c`, "10", "2024-05-01T10:00:00Z", "'@eaDir", "2"],
    ],
  ])("%s", (_, given, row) => {
    expect(csvRow(given, root)).toEqual(row);
  });

  test("the root row is written first when the catalogue lists none", () => {
    const text = csvExportText([entry("a.jpg"), entry("b,c.jpg")], root);
    expect(text).toBe(
      "\uFEFFType,Name,Relative Path,Full Path,Size (Bytes),Modified At,Parent Path,Level\n" +
        `Folder,Shoot,.,${root},0,,.,0\n` +
        `File,a.jpg,a.jpg,${root}/a.jpg,10,2024-05-01T10:00:00Z,.,1\n` +
        `File,"b,c.jpg","b,c.jpg","${root}/b,c.jpg",10,2024-05-01T10:00:00Z,.,1`,
    );
    const listed = csvExportText(
      [entry(".", { isDirectory: true, fileName: "Shoot" }), entry("a.jpg")],
      root,
    );
    expect(listed.split("\n").filter((line) => line.includes(",.,0"))).toHaveLength(1);
  });

  test('the "/" root gives single slashes and keeps itself on the root row', () => {
    const lines = csvExportText([entry("Photos/a.jpg")], "/").split("\n");
    expect(lines[1]).toBe("Folder,Scanned Drive,.,/,0,,.,0");
    expect(lines[2]!.split(",")[3]).toBe("/Photos/a.jpg");
  });
});

describe("the export as a JSON string", () => {
  // Names a drive may hold that JSON escapes: quotes, backslashes, controls, line separators,
  // lone and paired surrogates.
  test.each([
    ["plain", ["a.jpg", "Photos/b.jpg"]],
    ["quotes and commas", ['say "hi".jpg', "a,b/c.jpg"]],
    ["backslashes and controls", ["back\\slash.jpg", "tab\there", "nul\u0000.jpg", "bell\u0007"]],
    ["line breaks", ["two\nlines", "cr\rname", "sep\u2028par\u2029"]],
    ["surrogates", ["rocket \u{1F680}.jpg", "lone \ud800 high", "lone \udc00 low"]],
    ["formulas", ["=HYPERLINK(1)", "@x", "-y"]],
  ])("%s: exactly JSON.stringify of the text", (_name, names) => {
    const entries = names.map((name) => entry(name));
    for (const root of ["/media/u/Shoot", "/"]) {
      expect(csvExportJson(entries, root)).toBe(JSON.stringify(csvExportText(entries, root)));
    }
  });
});

describe("the export from runs of entries", () => {
  const root = "/media/u/Shoot";
  const listed = [entry("a.jpg"), entry('q"uote.jpg'), entry("Photos/b,c.jpg"), entry("z.jpg")];
  const rootRow = { ...entry("Shoot"), relativePath: ".", isDirectory: true };
  // Runs as the worker answers them, cut anywhere; an empty list makes no run at all.
  test.each([
    ["one run", [listed]],
    ["a run per entry", listed.map((e) => [e])],
    ["uneven runs", [listed.slice(0, 1), listed.slice(1)]],
    ["no entries", []],
    ["the root in a later run", [listed.slice(0, 2), [rootRow, ...listed.slice(2)]]],
  ])("%s: the pieces join to the whole export's JSON string", (_name, runs) => {
    const all = runs.flat();
    const pieces = csvExportJsonPieces(
      runs.map((run) => csvRowsRun(run, root)),
      root,
    );
    expect(pieces.join("")).toBe(JSON.stringify(csvExportText(all, root)));
  });
});

describe("the proposed file", () => {
  test.each([
    ["/media/u/Shoot:2024", "Shoot-2024-contents.csv", "Export Shoot:2024 contents as CSV"],
    [
      '/media/u/a?b%c*d"e<f>g|h:',
      "a-b-c-d-e-f-g-h--contents.csv",
      'Export a?b%c*d"e<f>g|h: contents as CSV',
    ],
    ["workspace://Team/Disk%2F7%5Cx", "Disk-7-x-contents.csv", "Export Disk/7\\x contents as CSV"],
  ])("%s", (root, fileName, title) => {
    expect(csvExportFileName(root)).toBe(fileName);
    expect(csvExportTitle(root)).toBe(title);
  });
});
