import { describe, expect, test } from "vitest";
import { savedSession } from "../../../native/testRecords";
import type { DuplicateMark } from "../../../state/scanStore";
import {
  localScanKeptOverExport,
  marksAfterReplacement,
  scansReplacedByImport,
} from "./localScanRules";

const ROOT = "/media/u/Field";
const LOCAL_SCANNED = "2026-03-01T10:00:00.250000000+00:00";
const LOCAL_MS = Date.UTC(2026, 2, 1, 10, 0, 0, 250);

describe("no lesser copy replaces a scan made here", () => {
  const local = savedSession("local-1", {
    rootPath: ROOT,
    scannedAt: LOCAL_SCANNED,
    cloudScanId: "mine",
  });

  test.each([
    ["its own cloud copy", "mine", 0, LOCAL_MS + 60_000, [local], local],
    ["a truncated export", "other", 1000, LOCAL_MS + 60_000, [local], local],
    ["an older export", "other", 0, LOCAL_MS - 60_000, [local], local],
    ["an export of the same time", "other", 0, LOCAL_MS, [local], local],
    ["a newer complete export", "other", 0, LOCAL_MS + 1, [local], null],
    [
      "a pulled scan under the root",
      "other",
      1000,
      0,
      [savedSession("workspace:old", { rootPath: ROOT })],
      null,
    ],
    [
      "no local scan under the root",
      "other",
      1000,
      0,
      [savedSession("local-2", { rootPath: `${ROOT}/` })],
      null,
    ],
    ["no saved scan", "other", 1000, 0, [], null],
    [
      "a local scan of an unreadable time",
      "other",
      0,
      LOCAL_MS,
      [savedSession("x", { rootPath: ROOT, scannedAt: "?" })],
      "x",
    ],
  ])("%s", (_, cloudScanId, skippedEntries, timeMs, saved, kept) => {
    const result = localScanKeptOverExport(
      cloudScanId,
      { rootPath: ROOT, skippedEntries },
      timeMs,
      saved,
    );
    expect(typeof kept === "string" ? result?.id : result).toBe(kept);
  });
});

describe("replaced local scans leave the store too", () => {
  test("the catalogue replaces the same root byte for byte, not the scan itself", () => {
    const saved = [
      savedSession("workspace:s1", { rootPath: ROOT }),
      savedSession("local-1", { rootPath: ROOT }),
      savedSession("local-2", { rootPath: `${ROOT}/` }),
      savedSession("local-3", { rootPath: ROOT.toUpperCase() }),
    ];
    expect(scansReplacedByImport("workspace:s1", ROOT, saved).map((s) => s.id)).toEqual([
      "local-1",
    ]);
  });

  const mark = (status: DuplicateMark["status"], updatedAt = "t") => ({ status, updatedAt });

  test.each([
    ["nothing to carry", undefined, [], {}],
    [
      "ignored marks join",
      undefined,
      [{ a: mark("ignored"), b: mark("queued_cleanup") }],
      { a: mark("ignored") },
    ],
    [
      "a later replaced scan wins",
      undefined,
      [{ a: mark("ignored", "1") }, { a: mark("ignored", "2") }],
      { a: mark("ignored", "2") },
    ],
    [
      "the pulled scan's own marks stay",
      { a: mark("dealt_with"), c: mark("queued_cleanup") },
      [{ a: mark("ignored"), b: mark("ignored") }],
      { a: mark("dealt_with"), b: mark("ignored"), c: mark("queued_cleanup") },
    ],
  ])("%s", (_, own, replaced, merged) => {
    expect(marksAfterReplacement(own, replaced)).toEqual(merged);
  });
});
