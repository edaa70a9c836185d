import { describe, expect, it } from "vitest";
import type {
  CatalogueCrossDriveDuplicateGroup,
  CatalogueScanSession,
  MountedDrive,
} from "../../native/records";
import type { DuplicateMarkStatus } from "../../state/scanStore";
import {
  filterCrossDriveGroupsByMarks,
  orderComparisonItems,
  parentFolderOf,
  queuedCleanup,
} from "./crossDrive";
import type { LibraryDuplicateCleanupStates } from "./marks";

const member = (
  scanId: string,
  relativePath: string,
  driveName = scanId,
  isDriveConnected = true,
) => ({
  scanId,
  driveName,
  rootPath: `/m/${driveName}`,
  relativePath,
  isDriveConnected,
});

const group = (
  key: string,
  members: ReturnType<typeof member>[],
): CatalogueCrossDriveDuplicateGroup => ({
  key,
  name: key,
  count: members.length,
  driveCount: new Set(members.map((m) => m.scanId)).size,
  members,
  sizeBytes: 10,
  wastedBytes: 10 * (members.length - 1),
});

const marked = (
  entries: [string, string, DuplicateMarkStatus][],
): LibraryDuplicateCleanupStates => {
  const states: LibraryDuplicateCleanupStates = {};
  for (const [scanId, path, status] of entries) {
    states[scanId] = { ...states[scanId], [path]: { status, updatedAt: "" } };
  }
  return states;
};

describe("filterCrossDriveGroupsByMarks", () => {
  const three = group("g", [member("a", "x"), member("b", "x"), member("c", "x")]);
  it.each<[string, LibraryDuplicateCleanupStates, number | null]>([
    ["no marks", {}, 3],
    [
      "all members ignored",
      marked([
        ["a", "x", "ignored"],
        ["b", "x", "ignored"],
        ["c", "x", "ignored"],
      ]),
      null,
    ],
    ["one ignored stays", marked([["a", "x", "ignored"]]), 3],
    [
      "kept, the third copy already in the Trash",
      marked([
        ["a", "x", "ignored"],
        ["b", "x", "ignored"],
        ["c", "x", "confirmed_removed"],
      ]),
      null,
    ],
    [
      "kept, the third copy queued",
      marked([
        ["a", "x", "ignored"],
        ["b", "x", "queued_cleanup"],
        ["c", "x", "ignored"],
      ]),
      null,
    ],
    ["queued drops", marked([["a", "x", "queued_cleanup"]]), 2],
    ["dealt with drops", marked([["b", "x", "dealt_with"]]), 2],
    ["confirmed removed drops", marked([["c", "x", "confirmed_removed"]]), 2],
    [
      "left on one drive",
      marked([
        ["a", "x", "queued_cleanup"],
        ["b", "x", "dealt_with"],
      ]),
      null,
    ],
  ])("%s", (_name, marks, count) => {
    const [listed] = filterCrossDriveGroupsByMarks([three], marks, 20);
    if (count === null) return expect(listed).toBeUndefined();
    expect(listed!.count).toBe(count);
    expect(listed!.driveCount).toBe(count);
    expect(listed!.wastedBytes).toBe(10 * (count - 1));
  });

  it("counts drives, not copies, and shows only the limit", () => {
    const sameDrive = group("s", [member("a", "x"), member("a", "y")]);
    const groups = [sameDrive, three, group("h", [member("a", "z"), member("b", "z")])];
    expect(filterCrossDriveGroupsByMarks(groups, {}, 1).map((g) => g.key)).toEqual(["g"]);
  });

  it("lists the reviewed drive's queued copies, their groups first", () => {
    const plain = group("p", [member("a", "p"), member("b", "p")]);
    const queued = group("q", [member("a", "q"), member("b", "q")]);
    const marks = marked([
      ["a", "q", "queued_cleanup"],
      ["b", "p", "queued_cleanup"],
    ]);
    expect(filterCrossDriveGroupsByMarks([plain, queued], marks, 20)).toEqual([]);
    const reviewed = filterCrossDriveGroupsByMarks([plain, queued], marks, 20, "a");
    expect(reviewed.map((g) => [g.key, g.count])).toEqual([["q", 2]]);
    // Only the reviewed drive's queued copies come back.
    expect(filterCrossDriveGroupsByMarks([plain, queued], marks, 1, "b")[0]?.key).toBe("p");
  });
});

describe("queued cleanup across the library", () => {
  const scans = [
    { id: "a", rootPath: "/mnt/A" },
    { id: "b", rootPath: "/mnt/B" },
    { id: "c", rootPath: "/mnt/C" },
  ] as CatalogueScanSession[];
  const drives = [{ mountPath: "/mnt/B" }, { mountPath: "/mnt/C" }] as MountedDrive[];
  it("counts connected drives for attention, every drive for the total", () => {
    const marks = marked([
      ["a", "1", "queued_cleanup"],
      ["a", "2", "queued_cleanup"],
      ["b", "3", "queued_cleanup"],
      ["b", "4", "ignored"],
      ["c", "5", "queued_cleanup"],
    ]);
    const queued = queuedCleanup(scans, marks, drives);
    expect(queued.queuedTotal).toBe(4);
    expect(queued.attentionCount).toBe(2);
    expect(queued.attention).toEqual({ session: scans[1], paths: ["3"] });
    expect(queuedCleanup(scans, marks, []).attention).toBeNull();
  });
});

describe("comparison items", () => {
  it("lists connected copies first, then by drive name", () => {
    const items = [
      member("1", "x", "beta", false),
      member("2", "x", "Zed"),
      member("3", "x", "alpha", false),
      member("4", "x", "Able"),
    ].map((m) => ({ member: m }));
    expect(orderComparisonItems(items).map((i) => i.member.driveName)).toEqual([
      "Able",
      "Zed",
      "alpha",
      "beta",
    ]);
  });
  it.each([
    ["shared/frame.bin", "shared"],
    ["top.bin", "."],
  ])("%s lies in %s", (path, parent) => expect(parentFolderOf(path)).toBe(parent));
});
