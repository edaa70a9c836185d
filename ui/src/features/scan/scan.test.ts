import { describe, expect, test } from "vitest";
import type { CatalogueEntry, ScanProgress } from "../../native/records";
import { readMeter } from "./meter";
import { previewEntryNames } from "./saveLocalScanResult";
import {
  hasNoReadableEntriesText,
  scanEntriesText,
  scanResultTail,
  someScanEntry,
} from "./scanResultText";
import {
  classifyScanFailure,
  isDisconnectedScanError,
  MACOS_BLOCKED_TEXT,
  scanReadFailureMessage,
  scanSavedMessage,
  thumbnailResourceModeForScanMode,
} from "./scanRules";
import { readStatusBar, readyReturn, type StatusBarInput } from "./statusBar";

const entry = (relativePath: string, isDirectory = true): CatalogueEntry => ({
  fileName: relativePath.split("/").pop()!,
  relativePath,
  extension: null,
  sizeBytes: 0,
  modifiedAt: null,
  isDirectory,
  photoExif: null,
  thumbnailR2Key: null,
  thumbnailContentType: null,
  thumbnailSize: null,
  childCount: 0,
});

const resultText = (
  entries: object[],
  tail = '"errors":[],"rootPath":"/media/u/X","rootTotalBytes":null,"rootAvailableBytes":null,"scannedAt":"t","skippedEntries":0',
) => `{"entries":${JSON.stringify(entries)},${tail}}`;

describe("a scan result read as text", () => {
  const root = entry(".");
  test.each([
    ["root only", ["."], true],
    ["root and clutter", [".", ".Spotlight-V100", ".Spotlight-V100/Store-V2", "._IMG.JPG"], true],
    ["one real folder", [".", ".fseventsd", "Shoots"], false],
    ["a real file under a real folder", [".", "Shoots/a.jpg"], false],
  ])("%s", (_name, paths, empty) =>
    expect(hasNoReadableEntriesText(resultText(paths.map((path) => entry(path))))).toBe(empty),
  );

  test("names with quotes, braces and the end marker, and nested records, cut out whole", () => {
    const tricky = ['._a"},{"relativePath":"x', '._b],"errors":{', "._c\\", '._d\\"}'].map(
      (name) => ({ ...entry(name, false), photoExif: { width: 1, cameraMake: "{]" } }),
    );
    const seen: string[] = [];
    const text = resultText([root, ...tricky]);
    expect(someScanEntry(text, (e) => (seen.push(e.relativePath), false))).toBe(false);
    expect(seen).toEqual([".", ...tricky.map((e) => e.relativePath)]);
    expect(hasNoReadableEntriesText(text)).toBe(true);
    // It stops at the first readable entry.
    const visited: string[] = [];
    someScanEntry(resultText([root, entry("Shoots"), entry("later")]), (e) => {
      visited.push(e.relativePath);
      return e.relativePath === "Shoots";
    });
    expect(visited).toEqual([".", "Shoots"]);
  });

  test("the entries and the part after them", () => {
    const entries = [root, entry('a "quoted" {name}')];
    const text = resultText(
      entries,
      '"errors":[{"path":null,"message":"x"}],"rootPath":"/media/u/X","rootTotalBytes":null,"rootAvailableBytes":5,"scannedAt":"t","skippedEntries":2',
    );
    expect(JSON.parse(scanEntriesText(text))).toEqual(entries);
    expect(scanResultTail(text)).toEqual({
      errors: [{ path: null, message: "x" }],
      rootPath: "/media/u/X",
      rootTotalBytes: null,
      rootAvailableBytes: 5,
      scannedAt: "t",
      skippedEntries: 2,
    });
    expect(JSON.parse(scanEntriesText(resultText([])))).toEqual([]);
    expect(() => scanResultTail('{"errors":[],"entries":[]}')).toThrow();
  });

  test.each([
    [[], "No files or folders were found beyond the drive root."],
    [[{ path: "/media/u/X", message: "Operation not permitted" }], MACOS_BLOCKED_TEXT],
    [[{ path: "/media/u/X/a", message: "Permission denied" }], "/media/u/X/a: Permission denied"],
    [[{ path: null, message: "Input/output error" }], "Input/output error"],
  ])("read failure %#", (errors, text) => expect(scanReadFailureMessage(errors)).toBe(text));
});

describe("how a scan ends", () => {
  const GONE = "Selected folder does not exist.";
  test.each([
    ["/Volumes/X", true],
    ["/media/u/X", true],
    ["/run/media/u/X", true],
    ["/mnt/X", true],
    ["/home/u/x", false],
    ["/mediaX/u", false],
  ])("%s is a drive path: %s", (path, expected) =>
    expect(isDisconnectedScanError(path, GONE)).toBe(expected),
  );

  test.each([
    ["its drive gone", "/media/u/X/Shoots", [], false, true],
    ["its drive still listed", "/media/u/X/Shoots", ["/media/u/X"], false, false],
    ["its drive listed in other letter case", "/media/u/X/Shoots", ["/MEDIA/u/x/"], false, false],
    ["another drive listed", "/media/u/X/Shoots", ["/media/u/Y"], false, true],
    ["its own drive gone, outside the mount folders", "/srv/vols/Card/DCIM", [], true, true],
    ["its own drive still there", "/srv/vols/Card/DCIM", ["/srv/vols/Card"], true, false],
  ])("a missing folder with %s", (_name, path, nowListed, listedAtStart, gone) => {
    const atStart = listedAtStart ? ["/srv/vols/Card"] : [];
    expect(isDisconnectedScanError(path, GONE, atStart, nowListed)).toBe(gone);
    expect(classifyScanFailure(GONE, path, false, atStart, nowListed).message).toBe(
      gone ? "Drive disconnected. Scan stopped before saving a new catalogue." : GONE,
    );
  });

  test("a listed drive's own mount counts; other error texts do not", () => {
    expect(isDisconnectedScanError("/srv/vols/Card/DCIM", GONE, ["/srv/vols/Card"])).toBe(true);
    expect(isDisconnectedScanError("/srv/vols/Other", GONE, ["/srv/vols/Card"])).toBe(false);
    for (const text of ["No such file or directory", "Path not found"]) {
      expect(isDisconnectedScanError("/media/u/X", text)).toBe(true);
    }
    expect(isDisconnectedScanError("/media/u/X", "Scanner worker failed: boom")).toBe(false);
  });

  test.each([
    // Cancellation wins over a text that reads as a disconnection.
    [GONE, "/media/u/X", true, "cancelledBeforeSave", "stopped", null],
    [GONE, "/media/u/X", false, "disconnectedBeforeSave", "stopped", null],
    [GONE, "/home/u/x", false, "failed", "error", "failed"],
    [new Error("store broke"), "/media/u/X", false, "failed", "error", "failed"],
  ])("%s at %s, cancelled %s", (error, path, cancelled, kind, status, syncStatus) => {
    const failure = classifyScanFailure(error, path, cancelled);
    expect([failure.kind, failure.status, failure.syncStatus]).toEqual([kind, status, syncStatus]);
  });

  test("the three texts", () => {
    expect(classifyScanFailure("x", "/", true).message).toBe(
      "Scan stopped before saving a new catalogue.",
    );
    expect(classifyScanFailure("Not found", "/mnt/X", false).message).toBe(
      "Drive disconnected. Scan stopped before saving a new catalogue.",
    );
    expect(classifyScanFailure("Selected path is not a folder.", "/home/u/x", false).message).toBe(
      "Selected path is not a folder.",
    );
    expect(classifyScanFailure({}, "/home/u/x", false).message).toBe("Scan failed.");
  });

  test("modes and the saved line", () => {
    expect(
      ["fast", "complete", "metadataOnly"].map((m) =>
        thumbnailResourceModeForScanMode(m as "fast"),
      ),
    ).toEqual(["background", "complete", null]);
    const session = { rootPath: "/media/u/PhotoDrive", entries: 1234, skippedEntries: 2 };
    expect(scanSavedMessage(false, session, "PhotoDrive")).toBe(
      "PhotoDrive scanned and added to the dashboard.",
    );
    expect(scanSavedMessage(true, session, "PhotoDrive")).toBe(
      "Scan saved locally with 1,234 metadata entries. Skipped 2 inaccessible entries. Use Sync to Cloud when you want this available in the dashboard or mobile app.",
    );
  });
});

test("preview folders: clutter out, locale order, 24 at most", () => {
  const names = ["archive", "Shoots", "Ärchiv", "$RECYCLE.BIN", ".Trash-1000"];
  const children = [...names.map((name) => entry(name)), entry("notes.txt", false)];
  expect(previewEntryNames(children)).toEqual(
    ["archive", "Ärchiv", "Shoots"].sort((a, b) => a.localeCompare(b)),
  );
  const many = Array.from({ length: 30 }, (_, i) => entry(`F${String(i).padStart(2, "0")}`));
  expect(previewEntryNames(many)).toHaveLength(24);
  expect(previewEntryNames(many)[23]).toBe("F23");
});

const progress = (fields: Partial<ScanProgress> = {}): ScanProgress => ({
  scanId: "s",
  entriesScanned: 0,
  bytesScanned: 0,
  files: 0,
  folders: 0,
  skippedEntries: 0,
  currentPath: "/media/u/X/a",
  ...fields,
});

describe("scan meter", () => {
  const START = 1_000_000;
  test.each([
    ["before any report", null, null, 0, "Starting", 8],
    ["before any report, 5 s in", null, null, 5000, "Starting", 18],
    ["estimate at 999 entries", null, progress({ entriesScanned: 999 }), 0, "66%", 66],
    ["estimate capped at 88", null, progress({ entriesScanned: 10 ** 9 }), 100_000, "88%", 88],
    // A byte share of at least 1 rules; it never reads below 3.
    [
      "byte share floor",
      { totalBytes: 1000, availableBytes: 0 },
      progress({ bytesScanned: 10 }),
      0,
      "3%",
      3,
    ],
    [
      "byte share",
      { totalBytes: 1000, availableBytes: 500 },
      progress({ bytesScanned: 250 }),
      0,
      "50%",
      50,
    ],
    [
      "byte share capped",
      { totalBytes: 1000, availableBytes: 500 },
      progress({ bytesScanned: 900 }),
      0,
      "100%",
      100,
    ],
    [
      "share below 1 uses the estimate",
      { totalBytes: 10 ** 9, availableBytes: 0 },
      progress({ bytesScanned: 1 }),
      0,
      "12%",
      12,
    ],
  ])("%s", (_name, capacity, report, elapsedMs, label, percent) => {
    const meter = readMeter(capacity, report, START, START + elapsedMs);
    expect(meter.label).toBe(label);
    expect(meter.percent).toBeCloseTo(percent, 0);
  });

  test("titles, detail, rate from 3 s, finalizing", () => {
    const early = readMeter(
      null,
      progress({ entriesScanned: 1500, files: 1200, folders: 300, bytesScanned: 2_500_000 }),
      0,
      2000,
    );
    expect(early.title).toBe("1,500 entries indexed");
    expect(early.detail).toBe("1,200 files · 300 folders · 2.50 MB read");
    expect(early.rate).toBeNull();
    expect(early.elapsedText).toBe("Elapsed 2s");
    const later = readMeter(null, progress({ entriesScanned: 3000, skippedEntries: 4 }), 0, 4000);
    expect(later.detail).toBe("0 files · 0 folders · 0 B read · 4 skipped · 750/sec");
    const done = readMeter(null, progress({ entriesScanned: 10, currentPath: null }), 0, 500);
    expect([done.isFinalizing, done.title, done.detail, done.elapsedText]).toEqual([
      true,
      "Finalizing catalogue...",
      "Saving scan data and refreshing duplicates",
      "Starting",
    ]);
    const none = readMeter(null, null, null, 0);
    expect([none.title, none.detail]).toEqual(["Preparing scan", "Starting scanner worker"]);
  });
});

describe("status bar", () => {
  const base: StatusBarInput = {
    status: "ready",
    message: "",
    idleLine: "Connect a drive or choose a folder.",
    scanPercent: null,
    thumbnails: { running: false, processed: 0, totalCandidates: 0 },
    upload: null,
  };
  test.each<[string, Partial<StatusBarInput>, string, string, string, number | null | undefined]>([
    ["idle line", {}, "ready", "Ready", "Connect a drive or choose a folder.", undefined],
    [
      "Ready prefix",
      { message: "READY.  The local catalogue is open." },
      "ready",
      "Ready",
      "The local catalog is open.",
      undefined,
    ],
    [
      "local catalogue only as whole words",
      { message: "local catalogues" },
      "ready",
      "Ready",
      "local catalogues",
      undefined,
    ],
    [
      "complete keeps its words",
      { status: "complete", message: "Ready. local catalogue" },
      "success",
      "Complete",
      "Ready. local catalogue",
      undefined,
    ],
    [
      "scanning caps at 99",
      { status: "scanning", message: "Scanning", scanPercent: 100 },
      "active",
      "Scanning",
      "Scanning",
      99,
    ],
    [
      "previews",
      {
        status: "complete",
        message: "x",
        thumbnails: { running: true, processed: 1, totalCandidates: 3 },
      },
      "active",
      "Previews",
      "Generating local media previews (33%).",
      33.3,
    ],
    [
      "previews without candidates",
      { thumbnails: { running: true, processed: 0, totalCandidates: 0 } },
      "active",
      "Previews",
      "Preparing local media previews.",
      null,
    ],
    [
      "stopped",
      { status: "stopped", message: "" },
      "warning",
      "Stopped",
      "Tolvane is updating.",
      undefined,
    ],
    [
      "error",
      { status: "error", message: "Scan failed." },
      "error",
      "Needs attention",
      "Scan failed.",
      undefined,
    ],
  ])("%s", (_name, input, tone, headline, text, bar) => {
    const reading = readStatusBar({ ...base, ...input });
    expect([reading.tone, reading.headline, reading.text]).toEqual([tone, headline, text]);
    if (bar === undefined) expect(reading.bar).toBeNull();
    else if (bar === null) expect(reading.bar).toEqual({ value: null });
    else expect(reading.bar!.value).toBeCloseTo(bar, 0);
  });

  test.each([
    [
      "the completion's line returns to the idle line",
      "complete",
      "Saved.",
      false,
      { message: "IDLE" },
    ],
    [
      "a newer line stays",
      "complete",
      "3 previews ready.",
      false,
      { message: "3 previews ready." },
    ],
    ["not while a job runs", "complete", "Saved.", true, null],
    ["not after another status", "scanning", "Saved.", false, null],
  ] as const)("the 6 s return: %s", (_name, status, message, busy, expected) =>
    expect(readyReturn({ status, message, busy }, "Saved.", "IDLE")).toEqual(expected),
  );
});
