import { describe, expect, test } from "vitest";
import type { CatalogueScanSession, MountedDrive } from "../../native/records";
import { libraryStats } from "../library/libraryStats";
import { splashWaitMs } from "./splash";
import {
  clampSidebarWidth,
  parseSidebarWidth,
  parseThemeMode,
  resolveTheme,
} from "../../state/settings";

describe("splash", () => {
  test.each([
    ["started 100 ms ago", 900, 850],
    ["started 2 s ago", -1000, 0],
    ["no start global", undefined, 950],
  ])("%s", (_name, startedAt, wait) => expect(splashWaitMs(startedAt, 1000)).toBe(wait));
});

describe("sidebar width", () => {
  test.each([
    ["1000", 420],
    ["abc", 260],
    ["300.6", 301],
    [null, 260],
    ["-5", 260],
    ["Infinity", 260],
  ])("stored %s", (text, width) => expect(parseSidebarWidth(text)).toBe(width));

  test.each([
    [100, 260],
    [333.4, 333],
    [900, 420],
  ])("drag to %d", (width, clamped) => expect(clampSidebarWidth(width)).toBe(clamped));
});

describe("theme", () => {
  test.each([
    ["sepia", false, "dark", "dark"],
    [null, true, "dark", "dark"],
    ["system", true, "system", "light"],
    ["system", false, "system", "dark"],
    ["light", false, "light", "light"],
  ] as const)("%s (system light: %s)", (stored, prefersLight, mode, theme) => {
    expect(parseThemeMode(stored)).toBe(mode);
    expect(resolveTheme(parseThemeMode(stored), prefersLight)).toBe(theme);
  });
});

describe("library statistics", () => {
  const drive = (mountPath: string, totalBytes: number | null, availableBytes: number | null) =>
    ({
      name: "x",
      mountPath,
      fingerprint: "0",
      isRemovable: null,
      totalBytes,
      availableBytes,
      detectionNotes: [],
    }) as MountedDrive;
  const scan = (rootPath: string, totalBytes: number | null, availableBytes: number | null) =>
    ({ id: rootPath, rootPath, totalBytes, availableBytes }) as CatalogueScanSession;

  test("mounted totals beat saved ones; only known pairs count", () => {
    const stats = libraryStats(
      [
        scan("/media/u/Photos/Shoots", 1000, 500), // on the mounted drive: its totals count
        scan("/media/u/Gone", 2e12, 5e11),
        scan("/media/u/Half", 100, null),
        scan("/media/u/Over", 10, 40), // more free than total: used stays 0
      ],
      [drive("/media/u/Photos", 9000, 1000)],
    );
    expect(stats).toEqual({ drives: 4, usedBytes: 8000 + 1.5e12, freeBytes: 1000 + 5e11 + 40 });
  });

  test.each([
    [
      "two folders of one mounted drive",
      [scan("/media/u/Photos/A", 5, 5), scan("/media/u/Photos/B", 5, 5)],
      [drive("/media/u/Photos", 9000, 1000)],
      { usedBytes: 8000, freeBytes: 1000 },
    ],
    [
      "a folder and the root of one unplugged drive (newest first wins)",
      [scan("/media/u/Gone/A", 1000, 300), scan("/MEDIA/u/Gone/", 1000, 400)],
      [],
      { usedBytes: 700, freeBytes: 300 },
    ],
    [
      "two folders of the system's file system",
      [scan("/home/u/A", 1000, 100), scan("/srv/B", 1000, 150), scan("/data/C", 2000, 1000)],
      [],
      { usedBytes: 900 + 1000, freeBytes: 100 + 1000 },
    ],
    [
      "two drives under one mount folder",
      [scan("/mnt/One/a", 100, 50), scan("/mnt/Two", 100, 50)],
      [],
      { usedBytes: 100, freeBytes: 100 },
    ],
    [
      "a scan without totals does not hide its drive's next scan",
      [scan("/media/u/Gone/A", null, null), scan("/media/u/Gone/B", 1000, 400)],
      [],
      { usedBytes: 600, freeBytes: 400 },
    ],
  ])("counts each drive once: %s", (_name, scans, drives, bytes) => {
    expect(libraryStats(scans, drives)).toEqual({ drives: scans.length, ...bytes });
  });
});
