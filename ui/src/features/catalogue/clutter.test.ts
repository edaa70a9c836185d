import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { describe, expect, test } from "vitest";
import {
  isReadableEntry,
  isSystemClutterEntry,
  isSystemClutterName,
  SYSTEM_CLUTTER_NAMES,
} from "./clutter";

// The scanner's one copy of the list, read from its source.
const NATIVE_SKIP_NAMES = readFileSync(
  fileURLToPath(new URL("../../../../src/scanner/scan.h", import.meta.url)),
  "utf8",
);
const NAMES = [
  ...(/SCAN_SKIP_NAMES = \{([^}]*)\}/.exec(NATIVE_SKIP_NAMES)?.[1] ?? "").matchAll(/"([^"]*)"/g),
].map((match) => match[1] ?? "");

test("the names are the ones the scanner skips", () => {
  expect(NAMES).toHaveLength(19);
  expect(SYSTEM_CLUTTER_NAMES).toEqual(NAMES);
});

describe("isSystemClutterName", () => {
  test.each(NAMES.flatMap((name) => [name, name.toUpperCase(), name.toLowerCase()]))(
    "%s is clutter in any letter case",
    (name) => expect(isSystemClutterName(name)).toBe(true),
  );

  test.each([
    ["._IMG_0001.JPG", true],
    ["._", true],
    [".Trash-1000", true],
    [".Trash-", true],
    // The prefixes keep their letter case, and near misses are real files.
    [".trash-1000", false],
    ["_IMG.JPG", false],
    [".Trashcan", false],
    ["Thumbs.db.bak", false],
    ["my desktop.ini", false],
    ["lost+found2", false],
    ["DS_Store", false],
    ["Recycled Paper", false],
    ["", false],
  ])("%s -> %s", (name, expected) => expect(isSystemClutterName(name)).toBe(expected));
});

describe("isSystemClutterEntry", () => {
  test.each([
    ["Shoots", "Shoots", false],
    ["IMG.JPG", "Shoots/IMG.JPG", false],
    [".Spotlight-V100", ".Spotlight-V100", true],
    // A segment on the way makes everything below it clutter.
    ["Store-V2", ".Spotlight-V100/Store-V2", true],
    ["IMG.JPG", "Shoots/.Trash-1000/files/IMG.JPG", true],
    ["info", "$recycle.bin/S-1-5/info", true],
    ["._IMG.JPG", "Shoots/._IMG.JPG", true],
    ["IMG.JPG", "Shoots/Thumbs.db.d/IMG.JPG", false],
  ])("%s at %s -> %s", (fileName, relativePath, expected) =>
    expect(isSystemClutterEntry({ fileName, relativePath })).toBe(expected),
  );

  test("the root is not readable, nor clutter below it; a real name is", () => {
    expect(isReadableEntry({ fileName: "PhotoDrive", relativePath: "." })).toBe(false);
    expect(isReadableEntry({ fileName: "x", relativePath: "lost+found/x" })).toBe(false);
    expect(isReadableEntry({ fileName: "Ärchiv", relativePath: "Ärchiv" })).toBe(true);
  });
});
