import { describe, expect, test } from "vitest";
import type { CatalogueDuplicateGroup } from "../../native/records";
import type { DuplicateMarkStatus } from "../../state/scanStore";
import {
  DuplicateGroupCache,
  duplicateGroupKey,
  duplicateReview,
  hasMoreDuplicateGroups,
  shouldLoadMoreDuplicates,
  toggleTrashPath,
  type DuplicateMarks,
} from "./groups";

const group = (name: string, sizeBytes: number, paths: string[]): CatalogueDuplicateGroup => ({
  name,
  sizeBytes,
  paths,
  count: paths.length,
  wastedBytes: sizeBytes * (paths.length - 1),
});

const clip = group("clip.bin", 1500, ["dup/a/clip.bin", "dup/b/clip.bin"]);
const raw = group("b.cr3", 900, ["x/b.cr3", "y/b.cr3", "z/b.cr3"]);
const doc = group("c.pdf", 40, ["p/c.pdf", "q/c.pdf"]);
const groups = [clip, raw, doc];

function marks(entries: Record<string, DuplicateMarkStatus>): DuplicateMarks {
  return Object.fromEntries(
    Object.entries(entries).map(([path, status]) => [path, { status, updatedAt: "t" }]),
  );
}

function review(
  markSet: DuplicateMarks = {},
  trash: string[] = [],
  selectedKey: string | null = null,
) {
  return duplicateReview({
    groups,
    folderGroups: [],
    limit: 20,
    marks: markSet,
    trashPaths: new Set(trash),
    selectedKey,
  });
}

const names = (list: { name: string }[]) => list.map((shown) => shown.name);

describe("marks to groups", () => {
  test.each([
    ["no marks", {}, ["clip.bin", "b.cr3", "c.pdf"], ["clip.bin", "b.cr3", "c.pdf"]],
    [
      "a queued copy keeps its group shown, not to review",
      { "dup/a/clip.bin": "queued_cleanup" },
      ["clip.bin", "b.cr3", "c.pdf"],
      ["b.cr3", "c.pdf"],
    ],
    [
      "one copy dealt with",
      { "x/b.cr3": "dealt_with" },
      ["clip.bin", "b.cr3", "c.pdf"],
      ["clip.bin", "b.cr3", "c.pdf"],
    ],
    [
      "every copy dealt with or ignored",
      { "x/b.cr3": "dealt_with", "y/b.cr3": "ignored", "z/b.cr3": "dealt_with" },
      ["clip.bin", "c.pdf"],
      ["clip.bin", "c.pdf"],
    ],
    [
      "every copy ignored",
      { "p/c.pdf": "ignored", "q/c.pdf": "ignored" },
      ["clip.bin", "b.cr3"],
      ["clip.bin", "b.cr3"],
    ],
    [
      "a removed copy leaves one path: the group goes",
      { "dup/a/clip.bin": "confirmed_removed" },
      ["b.cr3", "c.pdf"],
      ["b.cr3", "c.pdf"],
    ],
    [
      "the rest dealt with once the removed copy is gone",
      { "x/b.cr3": "confirmed_removed", "y/b.cr3": "dealt_with", "z/b.cr3": "dealt_with" },
      ["clip.bin", "c.pdf"],
      ["clip.bin", "c.pdf"],
    ],
  ] as [string, Record<string, DuplicateMarkStatus>, string[], string[]][])(
    "%s",
    (_, given, visible, toReview) => {
      const shown = review(marks(given));
      expect(names(shown.visibleGroups)).toEqual(visible);
      expect(names(shown.groupsToReview)).toEqual(toReview);
    },
  );

  test.each([
    ["nothing chosen or queued", {}, [], [], null],
    ["a chosen copy", {}, ["dup/a/clip.bin"], [["clip.bin", "Chosen for Trash"]], "clip.bin"],
    ["a queued copy", { "p/c.pdf": "queued_cleanup" }, [], [["c.pdf", "Queued"]], "c.pdf"],
    [
      "both, chosen first",
      { "y/b.cr3": "queued_cleanup" },
      ["x/b.cr3", "q/c.pdf"],
      [
        ["b.cr3", "Chosen for Trash"],
        ["c.pdf", "Chosen for Trash"],
      ],
      "b.cr3",
    ],
  ] as [
    string,
    Record<string, DuplicateMarkStatus>,
    string[],
    [string, string][],
    string | null,
  ][])(
    "groups set aside with %s are listed last and still open",
    (_, given, trash, setAside, reopened) => {
      const toReview = review(marks(given), trash).groupsToReview;
      const listed = review(marks(given), trash).listedGroups;
      expect(listed.map((shown) => shown.name)).toEqual([
        ...names(toReview),
        ...setAside.map(([name]) => name),
      ]);
      expect(
        listed.filter((shown) => shown.setAside).map((shown) => [shown.name, shown.setAside]),
      ).toEqual(setAside);
      if (reopened === null) return;
      const key = listed.find((shown) => shown.name === reopened)!.key;
      expect(review(marks(given), trash, key).selectedGroup?.name).toBe(reopened);
    },
  );

  test("a removed copy recounts its group", () => {
    const shown = review(marks({ "y/b.cr3": "confirmed_removed" }));
    expect(shown.visibleGroups[1]).toMatchObject({
      paths: ["x/b.cr3", "z/b.cr3"],
      count: 2,
      wastedBytes: 900,
      key: duplicateGroupKey(raw),
    });
  });

  test("the Trash selection is only what visible groups still hold", () => {
    const shown = review(marks({ "x/b.cr3": "confirmed_removed" }), [
      "dup/b/clip.bin",
      "x/b.cr3",
      "gone.txt",
    ]);
    expect(shown.trashSelection).toEqual(["dup/b/clip.bin"]);
  });
});

describe("choosing copies for the Trash", () => {
  test("choosing the second copy drops the first", () => {
    const first = toggleTrashPath(
      review(),
      new Set(),
      review().groupsToReview[0]!,
      "dup/a/clip.bin",
    );
    const before = review({}, [...first.trashPaths]);
    const clipShown = before.visibleGroups[0]!;
    const second = toggleTrashPath(before, first.trashPaths, clipShown, "dup/b/clip.bin");
    expect([...second.trashPaths]).toEqual(["dup/b/clip.bin"]);
  });

  test.each([
    ["the first group moves on to the next", groups, 0, "b.cr3"],
    ["the middle group moves on to the next", groups, 1, "c.pdf"],
    ["the last group moves back to the one before", groups, 2, "b.cr3"],
    ["the only group leaves none selected", [clip], 0, null],
  ])("%s", (_, list, index, next) => {
    const shown = duplicateReview({
      groups: list,
      folderGroups: [],
      limit: 20,
      marks: {},
      trashPaths: new Set(),
      selectedKey: null,
    });
    const chosen = shown.groupsToReview[index]!;
    const toggle = toggleTrashPath(shown, new Set(), chosen, chosen.paths[0]!);
    const selectedKey =
      next === null ? null : duplicateGroupKey(list.find((g) => g.name === next)!);
    expect(toggle.selectedKey).toBe(selectedKey);
    const after = duplicateReview({
      groups: list,
      folderGroups: [],
      limit: 20,
      marks: {},
      trashPaths: toggle.trashPaths,
      selectedKey: toggle.selectedKey,
    });
    expect(after.selectedGroup?.name ?? null).toBe(next);
  });

  test("dropping a chosen copy keeps its group selected", () => {
    const shown = review({}, ["x/b.cr3"]);
    const rawShown = shown.visibleGroups[1]!;
    const toggle = toggleTrashPath(shown, new Set(["x/b.cr3"]), rawShown, "x/b.cr3");
    expect(toggle.trashPaths.size).toBe(0);
    expect(review({}, [], toggle.selectedKey).selectedGroup?.name).toBe("b.cr3");
  });

  test("a set-aside group stays selected; a vanished one falls back to the first to review", () => {
    expect(review({}, ["p/c.pdf"], duplicateGroupKey(doc)).selectedGroup?.name).toBe("c.pdf");
    const removed = marks({ "p/c.pdf": "confirmed_removed" });
    expect(review(removed, [], duplicateGroupKey(doc)).selectedGroup?.name).toBe("clip.bin");
    expect(
      review(marks({ "dup/a/clip.bin": "queued_cleanup" }), ["x/b.cr3", "q/c.pdf"]).selectedGroup,
    ).toBeNull();
  });
});

describe("paging", () => {
  test.each([
    [{ loadedFileGroups: 20, duplicateGroupCount: 21, limit: 20, folderGroupCount: 0 }, true],
    [{ loadedFileGroups: 20, duplicateGroupCount: 20, limit: 20, folderGroupCount: 21 }, true],
    [{ loadedFileGroups: 20, duplicateGroupCount: 20, limit: 20, folderGroupCount: 20 }, false],
  ])("more groups for %j: %s", (counts, more) => {
    expect(hasMoreDuplicateGroups(counts)).toBe(more);
  });

  test("the next page loads by itself below ten groups to review", () => {
    const many = (n: number) =>
      Array.from({ length: n }, (_, i) => group(`f${i}`, 10, [`a/${i}`, `b/${i}`]));
    const shown = (n: number) =>
      duplicateReview({
        groups: many(n),
        folderGroups: [],
        limit: 20,
        marks: {},
        trashPaths: new Set(),
        selectedKey: null,
      });
    expect(shouldLoadMoreDuplicates(shown(9), true, false)).toBe(true);
    expect(shouldLoadMoreDuplicates(shown(10), true, false)).toBe(false);
    expect(shouldLoadMoreDuplicates(shown(9), false, false)).toBe(false);
    expect(shouldLoadMoreDuplicates(shown(9), true, true)).toBe(false);
  });

  test("the cache answers a limit exactly, else cut from the smallest larger one", () => {
    const cache = new DuplicateGroupCache();
    const list = (n: number) => Array.from({ length: n }, (_, i) => group(`g${i}`, 1, ["a", "b"]));
    cache.set("s1", 60, list(60));
    cache.set("s1", 40, list(40).reverse());
    expect(cache.get("s1", 40)![0]!.name).toBe("g39");
    expect(cache.get("s1", 20)!.map((g) => g.name)).toEqual(
      list(40)
        .reverse()
        .slice(0, 20)
        .map((g) => g.name),
    );
    expect(cache.get("s1", 50)).toHaveLength(50);
    expect(cache.get("s1", 80)).toBeUndefined();
    expect(cache.get("s2", 20)).toBeUndefined();
    cache.forget(["s1"]);
    expect(cache.get("s1", 40)).toBeUndefined();
  });
});
