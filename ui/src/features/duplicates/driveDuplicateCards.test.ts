import { describe, expect, it } from "vitest";
import type { CatalogueScanSession, MountedDrive } from "../../native/records";
import { savedSession } from "../../native/testRecords";
import type { DriveSortKey, SortDirection } from "../library/libraryOrder";
import { driveDuplicateCards } from "./driveDuplicateCards";

const scan = (path: string, fields: Partial<CatalogueScanSession> = {}) =>
  savedSession(path, { rootPath: `/media/${path}`, ...fields });

// Two scans of one name ("v/Echo" listed before "u/Echo") tie on every key: they keep that order.
const sessions = [
  scan("u/Charlie", { totalBytes: 500, availableBytes: 100, scannedAt: "2026-02-01" }),
  scan("v/Echo", { color: "red", totalBytes: 700, availableBytes: 700, scannedAt: "2026-01-01" }),
  scan("u/Alpha", {
    color: "blue",
    totalBytes: 900,
    availableBytes: 100,
    scannedAt: "2026-02-01",
  }),
  scan("u/Delta", { color: "blue", scannedAt: "2026-03-01" }),
  scan("u/Bravo", {
    color: "green",
    totalBytes: 500,
    availableBytes: 300,
    scannedAt: "2026-03-01",
  }),
  scan("u/Echo", { color: "red", totalBytes: 700, availableBytes: 700, scannedAt: "2026-01-01" }),
];
const counts = new Map(sessions.map((session) => [session.id, 1]));
const order = (cards: readonly CatalogueScanSession[]) => cards.map((card) => card.id);

describe("drive duplicates page order", () => {
  it.each<[DriveSortKey, SortDirection, string[]]>([
    ["name", "asc", ["u/Alpha", "u/Bravo", "u/Charlie", "u/Delta", "v/Echo", "u/Echo"]],
    ["name", "desc", ["v/Echo", "u/Echo", "u/Delta", "u/Charlie", "u/Bravo", "u/Alpha"]],
    // Equal colours stay by name and no colour stays last, whichever the direction.
    ["color", "asc", ["u/Bravo", "u/Alpha", "u/Delta", "v/Echo", "u/Echo", "u/Charlie"]],
    ["color", "desc", ["v/Echo", "u/Echo", "u/Alpha", "u/Delta", "u/Bravo", "u/Charlie"]],
    // No saved capacity counts as 0; other ties go by name, turned with the direction.
    ["totalSize", "asc", ["u/Delta", "u/Bravo", "u/Charlie", "v/Echo", "u/Echo", "u/Alpha"]],
    ["totalSize", "desc", ["u/Alpha", "v/Echo", "u/Echo", "u/Charlie", "u/Bravo", "u/Delta"]],
    ["freeSpace", "asc", ["u/Delta", "u/Alpha", "u/Charlie", "u/Bravo", "v/Echo", "u/Echo"]],
    ["freeSpace", "desc", ["v/Echo", "u/Echo", "u/Bravo", "u/Charlie", "u/Alpha", "u/Delta"]],
    ["usedSpace", "asc", ["u/Delta", "v/Echo", "u/Echo", "u/Bravo", "u/Charlie", "u/Alpha"]],
    ["usedSpace", "desc", ["u/Alpha", "u/Charlie", "u/Bravo", "v/Echo", "u/Echo", "u/Delta"]],
    ["lastScanned", "asc", ["v/Echo", "u/Echo", "u/Alpha", "u/Charlie", "u/Bravo", "u/Delta"]],
    ["lastScanned", "desc", ["u/Delta", "u/Bravo", "u/Charlie", "u/Alpha", "v/Echo", "u/Echo"]],
  ])("%s %s", (sortKey, direction, expected) => {
    const cards = driveDuplicateCards(sessions, counts, [], {
      sortKey,
      direction,
      connectedOnly: false,
    });
    expect(order(cards)).toEqual(expected);
  });

  const charlie: MountedDrive = {
    name: "Charlie",
    mountPath: "/media/u/Charlie",
    fingerprint: "fp-charlie",
    isRemovable: true,
    totalBytes: 1000,
    availableBytes: 500,
    detectionNotes: [],
  };
  const some = new Map([
    ["u/Alpha", 2],
    ["u/Bravo", 0],
    ["u/Charlie", 1],
    ["u/Echo", 3],
  ]);

  it.each([
    [false, ["u/Charlie", "u/Alpha", "u/Echo"]],
    [true, ["u/Charlie"]],
  ])("connected drives first, only they with the filter %s", (connectedOnly, expected) => {
    const cards = driveDuplicateCards(sessions, some, [charlie], {
      sortKey: "name",
      direction: "asc",
      connectedOnly,
    });
    expect(order(cards)).toEqual(expected);
  });
});
