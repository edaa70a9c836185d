import { describe, expect, test } from "vitest";
import type { CatalogueSearchMatch, MountedDrive } from "../../native/records";
import { compactCount } from "./compactCount";
import { createQuickSearchScheduler } from "./useQuickSearch";
import {
  LOAD_FALLBACK,
  initialMenubarStatus,
  loadMenubarStatus,
  menubarStatusReducer,
  type MenubarStatusAction,
} from "./useMenubarStatus";

describe("compact count", () => {
  test.each([
    [0, "0"],
    [999, "999"],
    [1000, "1K"],
    [1050, "1.1K"],
    [1500, "1.5K"],
    [2000, "2K"],
    [9999, "10K"],
    [10_000, "10K"],
    [12_345, "12K"],
    [1_234_567, "1235K"],
  ])("%d", (value, text) => expect(compactCount(value)).toBe(text));
});

// A search whose answers the test hands out, in any order.
function controlledSearch() {
  const calls: { query: string; answer: (r: CatalogueSearchMatch[]) => void; fail: () => void }[] =
    [];
  let inFlight = 0;
  let mostInFlight = 0;
  const search = (query: string) =>
    new Promise<CatalogueSearchMatch[]>((resolve, reject) => {
      mostInFlight = Math.max(mostInFlight, ++inFlight);
      const done = () => inFlight--;
      calls.push({
        query,
        answer: (results) => (done(), resolve(results)),
        fail: () => (done(), reject("Could not search catalogue.")),
      });
    });
  return { calls, search, mostInFlight: () => mostInFlight };
}

const match = (fileName: string) => ({ entry: { fileName } }) as CatalogueSearchMatch;
const settle = () => new Promise((r) => setTimeout(r, 0));

describe("quick search", () => {
  test("a late answer of an older query never shows; one search at a time", async () => {
    const { calls, search, mostInFlight } = controlledSearch();
    const shown: string[][] = [];
    const scheduler = createQuickSearchScheduler(search, (r) =>
      shown.push(r.map((m) => m.entry.fileName)),
    );
    scheduler.setQuery("ab");
    scheduler.setQuery("abc");
    scheduler.setQuery(" abcd ");
    expect(calls.map((c) => c.query)).toEqual(["ab"]);
    calls[0]!.answer([match("ab.jpg")]);
    await settle();
    // The latest query goes out, not each one typed while "ab" ran.
    expect(calls.map((c) => c.query)).toEqual(["ab", "abcd"]);
    calls[1]!.answer([match("abcd.jpg")]);
    await settle();
    expect(shown).toEqual([["abcd.jpg"]]);
    expect(mostInFlight()).toBe(1);
  });

  test("short queries clear at once and send nothing; a failure shows no results", async () => {
    const { calls, search } = controlledSearch();
    const shown: string[][] = [];
    const scheduler = createQuickSearchScheduler(search, (r) =>
      shown.push(r.map((m) => m.entry.fileName)),
    );
    scheduler.setQuery("zz");
    scheduler.setQuery(" z ");
    expect(shown).toEqual([[]]);
    calls[0]!.answer([match("zz.jpg")]);
    await settle();
    expect(calls).toHaveLength(1);
    expect(shown).toEqual([[]]);

    scheduler.setQuery("qq");
    calls[1]!.fail();
    await settle();
    expect(shown).toEqual([[], []]);
  });

  test("an answer after the view went away is dropped", async () => {
    const { calls, search } = controlledSearch();
    const shown: unknown[] = [];
    const scheduler = createQuickSearchScheduler(search, (r) => shown.push(r));
    scheduler.setQuery("ab");
    scheduler.dispose();
    calls[0]!.answer([match("ab.jpg")]);
    await settle();
    expect(shown).toEqual([]);
  });
});

describe("status load", () => {
  const drive = { name: "Photos" } as MountedDrive;
  const loaded: MenubarStatusAction = { type: "loaded", drives: [drive], scans: [] };

  test.each([
    ["a native text", "Could not list mounted drives.", LOAD_FALLBACK],
    ["an Error", new Error("disk gone"), "disk gone"],
    ["an Error without text", new Error(""), LOAD_FALLBACK],
  ])("a rejection with %s", async (_name, rejection, text) => {
    const action = await loadMenubarStatus(
      async () => [drive],
      () => Promise.reject(rejection),
    );
    expect(action).toEqual({ type: "failed", error: text });
  });

  test("a failure keeps the figures and clears loading; a later success clears the error", () => {
    const first = menubarStatusReducer(initialMenubarStatus, loaded);
    const failed = menubarStatusReducer(first, { type: "failed", error: "disk gone" });
    expect(failed).toEqual({ drives: [drive], scans: [], isLoading: false, error: "disk gone" });
    expect(
      menubarStatusReducer(initialMenubarStatus, { type: "failed", error: "x" }).isLoading,
    ).toBe(false);
    expect(menubarStatusReducer(failed, { ...loaded, drives: [] })).toEqual({
      drives: [],
      scans: [],
      isLoading: false,
      error: null,
    });
  });
});
