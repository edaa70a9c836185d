import { describe, expect, test, vi } from "vitest";
import type { CatalogueDuplicateGroup, TrashMoveResult } from "../../native/records";
import { duplicateReview } from "./groups";
import {
  checkDuplicateTrashMove,
  handleConfirmMoveDuplicateToTrash,
  MOVE_FAILED_TEXT,
  summarizeTrashMoveResult,
  trashButtonState,
  trashDialogText,
  type TrashMoveSteps,
} from "./trash";

const moved = (relativePath: string) => ({ relativePath, status: "moved" as const, error: null });
const failed = (relativePath: string, error: string | null) => ({
  relativePath,
  status: "failed" as const,
  error,
});
const result = (items: TrashMoveResult["items"]): TrashMoveResult => ({
  moved: items.filter((item) => item.status === "moved").length,
  failed: items.filter((item) => item.status === "failed").length,
  items,
});

describe("what a move achieved", () => {
  test.each([
    "Only existing files or folders can be moved to Trash.",
    "Could not move /m/a to Trash: No such file or directory (os error 2)",
    "File not found",
    "Error opening file /m/a: (os error 2)",
  ])("%j counts as already missing", (error) => {
    const summary = summarizeTrashMoveResult(result([failed("a", error)]));
    expect(summary.alreadyMissing).toEqual(["a"]);
    expect(summary.resolved).toEqual(["a"]);
  });

  test.each([
    [
      [moved("a"), moved("b")],
      ["a", "b"],
      "Moved 2 duplicate item(s) to Trash. Audit log updated.",
    ],
    [
      [moved("a"), failed("b", "no such file")],
      ["a", "b"],
      "Cleared 1 already-missing duplicate item(s). Rescan to refresh the catalogue.",
    ],
    [
      [
        moved("a"),
        failed("b", "not found"),
        failed("c", "Permission denied (os error 13)"),
        failed("d", null),
      ],
      ["a", "b"],
      "Moved 1 duplicate item(s) to Trash; cleared 1 already-missing item(s); 2 failed.",
    ],
  ])("%j resolves %j", (items, resolved, message) => {
    const summary = summarizeTrashMoveResult(result(items));
    expect(summary.resolved).toEqual(resolved);
    expect(summary.message).toBe(message);
  });

  test.each([
    [
      [failed("a", "Permission denied (os error 13)"), failed("b", "busy")],
      "Permission denied (os error 13)",
    ],
    [[failed("a", null)], MOVE_FAILED_TEXT],
    [[], MOVE_FAILED_TEXT],
  ])("nothing resolved fails with %j", (items, message) => {
    expect(() => summarizeTrashMoveResult(result(items))).toThrow(message);
  });
});

describe("the confirmed move", () => {
  function steps(
    move: TrashMoveSteps["move"],
    storeRemoved: TrashMoveSteps["storeRemoved"] = async () => {},
  ) {
    const messages: string[] = [];
    const recorded = {
      messages,
      shown: [] as string[][],
      stored: [] as [string, string[]][],
      closed: 0,
    };
    const given: TrashMoveSteps = {
      openScanId: "open",
      move,
      storeRemoved: async (scanId, paths) => {
        recorded.stored.push([scanId, paths]);
        await storeRemoved(scanId, paths);
      },
      showRemoved: (paths) => recorded.shown.push(paths),
      reloadLibraryMarks: async () => {},
      setMessage: (text) => messages.push(text),
      closeDialog: () => (recorded.closed += 1),
    };
    return { given, recorded };
  }

  test("the open scan's resolved paths are stored, shown and reported", async () => {
    const { given, recorded } = steps(async () => result([moved("a"), failed("b", "os error 2")]));
    await handleConfirmMoveDuplicateToTrash({ relativePaths: ["a", "b"], rootPath: "/m" }, given);
    expect(recorded.messages).toEqual([
      "Moving 2 duplicate item(s) to Trash...",
      "Cleared 1 already-missing duplicate item(s). Rescan to refresh the catalogue.",
    ]);
    expect(recorded.stored).toEqual([["open", ["a", "b"]]]);
    expect(recorded.shown).toEqual([["a", "b"]]);
    expect(recorded.closed).toBe(1);
  });

  test.each([
    [
      "a refused call",
      () => Promise.reject("Root path does not exist: /m"),
      async () => {},
      MOVE_FAILED_TEXT,
    ],
    [
      "nothing resolved",
      async () => result([failed("a", "Permission denied (os error 13)")]),
      async () => {},
      "Permission denied (os error 13)",
    ],
    [
      "a store error",
      async () => result([moved("a")]),
      () => Promise.reject(new Error("QuotaExceededError")),
      "QuotaExceededError",
    ],
  ] as [string, TrashMoveSteps["move"], TrashMoveSteps["storeRemoved"], string][])(
    "%s shows its message and closes the dialog",
    async (_, move, store, message) => {
      const { given, recorded } = steps(move, store);
      await handleConfirmMoveDuplicateToTrash(
        { relativePaths: ["a"], rootPath: "/m", scanId: "other" },
        given,
      );
      expect(recorded.messages.at(-1)).toBe(message);
      expect(recorded.shown).toEqual([]);
      expect(recorded.closed).toBe(1);
    },
  );

  test("without a pending move the dialog just closes", async () => {
    const move = vi.fn();
    const { given, recorded } = steps(move);
    await handleConfirmMoveDuplicateToTrash(null, given);
    await handleConfirmMoveDuplicateToTrash(
      { relativePaths: ["a"], rootPath: "/m" },
      { ...given, openScanId: null },
    );
    expect(move).not.toHaveBeenCalled();
    expect(recorded.closed).toBe(2);
    expect(recorded.messages).toEqual([]);
  });
});

describe("before the move", () => {
  const clip: CatalogueDuplicateGroup = {
    name: "clip.bin",
    sizeBytes: 1500,
    count: 2,
    wastedBytes: 1500,
    paths: ["a/clip.bin", "b/clip.bin"],
  };
  const reviewWith = (trash: string[]) =>
    duplicateReview({
      groups: [clip],
      folderGroups: [],
      limit: 20,
      marks: {},
      trashPaths: new Set(trash),
      selectedKey: null,
    });

  test.each([
    [
      { cleanupEnabled: false, rootPath: null, connected: false },
      [],
      "openSettings",
      "Enable Duplicate cleanup assistant in Settings before moving files to Trash.",
    ],
    [
      { cleanupEnabled: true, rootPath: null, connected: false },
      [],
      "refused",
      "Open a saved scan before moving duplicate items to Trash.",
    ],
    [
      { cleanupEnabled: true, rootPath: "/m", connected: false },
      [],
      "refused",
      "Reconnect this drive before moving duplicate items to Trash.",
    ],
    [
      { cleanupEnabled: true, rootPath: "/m", connected: true },
      [],
      "refused",
      "Select duplicate files or folders to move to Trash.",
    ],
    [
      { cleanupEnabled: true, rootPath: "/m", connected: true },
      ["a/clip.bin", "b/clip.bin"],
      "refused",
      "Keep at least one copy of clip.bin before moving selected files to Trash.",
    ],
  ] as const)("%j with %j: %s", (given, trash, kind, message) => {
    const check = checkDuplicateTrashMove({
      ...given,
      review: reviewWith([...trash]),
      trashPaths: new Set(trash),
    });
    expect(check).toEqual({ kind, message });
  });

  test("a kept copy opens the confirmation", () => {
    const check = checkDuplicateTrashMove({
      cleanupEnabled: true,
      rootPath: "/m",
      connected: true,
      review: reviewWith(["b/clip.bin"]),
      trashPaths: new Set(["b/clip.bin"]),
    });
    expect(check).toEqual({
      kind: "confirm",
      pending: { relativePaths: ["b/clip.bin"], rootPath: "/m" },
    });
  });

  test.each([
    [
      { cleanupEnabled: false, connected: false, busy: false, count: 2 },
      true,
      "Enable Duplicate cleanup assistant in Settings",
    ],
    [
      { cleanupEnabled: true, connected: false, busy: false, count: 0 },
      true,
      "Reconnect this drive to move duplicates to Trash",
    ],
    [
      { cleanupEnabled: true, connected: true, busy: false, count: 0 },
      true,
      "Select duplicate items to move to Trash",
    ],
    [
      { cleanupEnabled: true, connected: true, busy: false, count: 1 },
      false,
      "Move 1 selected duplicate item to Trash",
    ],
    [
      { cleanupEnabled: true, connected: true, busy: true, count: 3 },
      true,
      "Move 3 selected duplicate items to Trash",
    ],
  ])("the Trash button for %j", (given, disabled, title) => {
    expect(trashButtonState(given)).toEqual({ disabled, title });
  });

  test.each([
    [
      ["a/clip.bin"],
      {
        title: "Move this item to Trash?",
        countText: "1 file",
        freeingBytes: 1500,
        shownPaths: ["a/clip.bin"],
        moreText: null,
      },
      "item",
    ],
    [
      ["a/clip.bin", "p1", "p2", "p3", "p4", "p5", "p6"],
      {
        title: "Move selected items to Trash?",
        countText: "7 files",
        freeingBytes: 1500,
        shownPaths: ["a/clip.bin", "p1", "p2", "p3", "p4"],
        moreText: "and 2 more...",
      },
      "items",
    ],
    [["elsewhere"], { freeingBytes: null }, "item"],
  ])("the dialog for %j", (relativePaths, expected, noun) => {
    const text = trashDialogText({ relativePaths, rootPath: "/m" }, [clip]);
    expect(text).toMatchObject(expected);
    expect(text.body).toBe(
      `Tolvane will move the selected duplicate ${noun} to the system Trash on the connected drive. This is not a permanent delete, but you should confirm you want to keep another copy.`,
    );
  });
});
