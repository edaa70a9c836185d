import { expect, test } from "vitest";
import type { MountedDrive } from "../native/records";
import { isPathWithinRoot, matchingDriveForPath, normalizeRootPath } from "./paths";

test.each([
  ["C:\\X\\", "c:/x"],
  ["", "/"],
  ["/", "/"],
  ["/Media/Photos//", "/media/photos"],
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
  const drives = ["/media/u", "/media/u/Photos", "/media/u/Photos2"].map(
    (mountPath) => ({ name: mountPath, mountPath }) as MountedDrive,
  );
  expect(matchingDriveForPath("/media/u/photos/2024", drives)?.mountPath).toBe("/media/u/Photos");
  expect(matchingDriveForPath("/media/other", drives)).toBeUndefined();
});
