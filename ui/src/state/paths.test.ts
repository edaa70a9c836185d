import { describe, expect, test } from "vitest";
import type { MountedDrive } from "../native/records";
import {
  driveDisplayName,
  driveNameFromPath,
  drivePathDisplay,
  driveTilePathDisplay,
  exactDriveForPath,
  isFolderScanSession,
  isPathWithinRoot,
  isScanPathConnected,
  isVolumeRootPath,
  matchingDriveForPath,
  normalizeRootPath,
} from "./paths";

function drive(mountPath: string): MountedDrive {
  return { name: mountPath, mountPath } as MountedDrive;
}

test.each([
  ["C:\\X\\", "c:/x"],
  ["", "/"],
  ["/", "/"],
  ["/Media/Photos//", "/media/photos"],
  ["workspace://Studio/Card/", "workspace://studio/card"],
])("normalizeRootPath(%j)", (path, normalized) => expect(normalizeRootPath(path)).toBe(normalized));

test.each([
  ["/media/a", "/media/a", true],
  ["/Media/A/Shoots", "/media/a", true],
  ["/media/ab", "/media/a", false],
  ["/media", "/media/a", false],
  ["/anything", "/", true],
])("isPathWithinRoot(%j, %j)", (path, root, within) =>
  expect(isPathWithinRoot(path, root)).toBe(within),
);

test("the longest mount path that holds the path wins", () => {
  const drives = ["/media/u", "/media/u/Photos", "/media/u/Photos2"].map(drive);
  expect(matchingDriveForPath("/media/u/photos/2024", drives)?.mountPath).toBe("/media/u/Photos");
  expect(matchingDriveForPath("/media/other", drives)).toBeUndefined();
  expect(exactDriveForPath("/MEDIA/U/photos/", drives)?.mountPath).toBe("/media/u/Photos");
  expect(exactDriveForPath("/media/u/photos/2024", drives)).toBeUndefined();
});

describe("drive names and paths", () => {
  test.each([
    ["workspace://Studio%20A/Card%201", "Card 1", "Studio A", "Studio A"],
    ["workspace://Bad%E0/Raw%ZZ", "Raw%ZZ", "Bad%E0", "Bad%E0"],
    ["/media/u/Alpha/", "Alpha", "/media/u/Alpha/", "u/Alpha"],
    ["D:\\Shoots\\2024\\", "2024", "D:\\Shoots\\2024\\", "Shoots/2024"],
    ["C:\\", "C:", "C:\\", "C:"],
    ["/", "Scanned Drive", "/", "/"],
    ["", "Scanned Drive", "", ""],
  ])("%j", (root, name, path, tile) => {
    expect(driveNameFromPath(root)).toBe(name);
    expect(drivePathDisplay(root)).toBe(path);
    expect(driveTilePathDisplay(root)).toBe(tile);
  });

  test.each([
    ["  Card A  ", "Card A"],
    ["   ", "Alpha"],
    [null, "Alpha"],
  ])("nickname %j", (nickname, name) =>
    expect(driveDisplayName({ rootPath: "/media/u/Alpha", nickname })).toBe(name),
  );
});

describe("volume roots and connection", () => {
  const listed = [drive("/srv/drives/Bravo")];
  test.each([
    ["/Volumes/X", true],
    ["/Volumes/X/Photos", false],
    ["/media/u/X", true],
    ["/media/u", false],
    ["/media/u/X/Photos", false],
    ["/run/media/u/X", true],
    ["/run/media/u/X/Y", false],
    ["/mnt/X", true],
    ["/mnt/X/Y", false],
    ["/", true],
    ["C:\\", true],
    ["/srv/drives/bravo/", true],
    ["/srv/drives/Bravo/Shoots", false],
    ["/home/u/Pictures", false],
  ])("isVolumeRootPath(%j)", (path, isRoot) => expect(isVolumeRootPath(path, listed)).toBe(isRoot));

  test.each([
    ["/home/u/Pictures", true],
    ["C:\\Users", true],
    ["/media/u/Gone", false],
    ["/srv/drives/Bravo/Shoots", true],
    ["workspace://Studio/Card", false],
    ["relative/path", false],
  ])("isScanPathConnected(%j)", (path, connected) =>
    expect(isScanPathConnected(path, listed)).toBe(connected),
  );

  test.each([
    ["workspace://Studio/Card", false],
    ["/media/u/Alpha", false],
    ["/media/u/Alpha/Shoots", true],
    ["/home/u/Pictures", true],
  ])("isFolderScanSession(%j)", (rootPath, isFolder) =>
    expect(isFolderScanSession({ rootPath }, listed)).toBe(isFolder),
  );
});
