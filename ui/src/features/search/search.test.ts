import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { CatalogueScanSession, CatalogueSearchMatch } from "../../native/records";
import { catalogueEntry, savedSession } from "../../native/testRecords";
import { driveMatchContext } from "./driveMatchContext";
import {
  createLocalCatalogueSearch,
  initialSearchState,
  SEARCH_INVOKED_MARK,
  shouldShowPanel,
  type LocalCatalogueSearchState,
} from "./localCatalogueSearch";
import { createSearchBoxInput } from "./searchBoxInput";
import {
  LOCAL_SEARCH_LIMIT,
  searchLocalCatalogue,
  searchResultId,
  type EntrySearch,
  type LocalSearchResult,
} from "./searchLocalCatalogue";
import { groupSearchResults, noMatchesText, searchCountsLine } from "./searchPanelText";

const session = (id: string, fields: Partial<CatalogueScanSession> = {}) =>
  savedSession(id, { metadataUpdatedAt: "2024-05-02T10:00:00+00:00", color: "#fff", ...fields });

const entry = (relativePath: string, isDirectory = false) =>
  catalogueEntry(relativePath, { isDirectory, sizeBytes: isDirectory ? 0 : 1500 });

const fileResult = (path: string, isDirectory = false): LocalSearchResult => ({
  kind: "entry",
  entry: entry(path, isDirectory),
  session: session("s"),
});
const driveResult = (id: string): LocalSearchResult => ({ kind: "drive", session: session(id) });

// A search whose answers the test hands out; it records every query sent.
function controlledRun() {
  const calls: {
    q: string;
    answer: (results: LocalSearchResult[]) => Promise<void>;
    fail: () => Promise<void>;
  }[] = [];
  const run = (q: string) =>
    new Promise<LocalSearchResult[]>((resolve, reject) => {
      calls.push({
        q,
        answer: (results) => (resolve(results), flush()),
        fail: () => (reject("Could not search catalogue."), flush()),
      });
    });
  return { calls, run, queries: () => calls.map((call) => call.q) };
}

// Lets the answer's handlers run (a few promise turns), with or without a fake clock.
const flush = async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
};

describe("the box to the query", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  test("a word typed quickly sends one search, 180 ms after the last key", () => {
    const { run, queries } = controlledRun();
    const search = createLocalCatalogueSearch(run);
    const box = createSearchBoxInput(search.setQuery);
    const marks = vi.spyOn(performance, "mark");
    let text = "";
    for (const key of "holiday") {
      text += key;
      box.textChanged(text);
      vi.advanceTimersByTime(50);
    }
    expect(queries()).toEqual([]);
    vi.advanceTimersByTime(129);
    expect(queries()).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(queries()).toEqual(["holiday"]);
    expect(marks.mock.calls.filter(([name]) => name === SEARCH_INVOKED_MARK)).toHaveLength(1);
    marks.mockRestore();
  });

  test.each([
    ["  abc ", "abc", ["abc"]],
    ["ABC", "ABC", ["abc"]],
    ["ab", "", []],
    ["  ab   ", "", []],
    ["   ", "", []],
  ])("%j hands over %j and searches %j", (typed, query, sent) => {
    const { run, queries } = controlledRun();
    const search = createLocalCatalogueSearch(run);
    const box = createSearchBoxInput(search.setQuery);
    box.textChanged(typed);
    vi.advanceTimersByTime(180);
    expect(search.getState().query).toBe(query);
    expect(queries()).toEqual(sent);
  });

  test("an empty query the box caused keeps the text; one set from outside replaces it", () => {
    const handed: string[] = [];
    const box = createSearchBoxInput((query) => handed.push(query));
    box.textChanged("holiday");
    vi.advanceTimersByTime(180);
    expect(box.textForQuery("holiday")).toBeNull();
    box.textChanged("ho");
    expect(handed).toEqual(["holiday", ""]);
    expect(box.textForQuery("")).toBeNull();
    box.textChanged("holiday");
    vi.advanceTimersByTime(180);
    // Cleared from outside: the box takes the empty query, and a pending one never settles.
    box.textChanged("holidays");
    expect(box.textForQuery("")).toBe("");
    vi.advanceTimersByTime(1000);
    expect(handed).toEqual(["holiday", "", "holiday"]);
  });

  test("clear empties the state, raises resetVersion and forgets a pending query", () => {
    const { run, queries } = controlledRun();
    const search = createLocalCatalogueSearch(run);
    const box = createSearchBoxInput(search.setQuery);
    box.textChanged("holiday");
    vi.advanceTimersByTime(180);
    box.textChanged("holidays");
    search.clear();
    box.reset();
    vi.advanceTimersByTime(1000);
    expect(queries()).toEqual(["holiday"]);
    expect(search.getState()).toEqual({ ...initialSearchState(), resetVersion: 1 });
  });
});

describe("running a search", () => {
  test("a stale answer is dropped; the newer one applies", async () => {
    const { calls, run } = controlledRun();
    const search = createLocalCatalogueSearch(run);
    search.setQuery("hol");
    search.setQuery("holiday");
    await calls[0]!.answer([fileResult("hol.jpg")]);
    expect(search.getState()).toMatchObject({ results: [], isSearching: true });
    await calls[1]!.answer([fileResult("holiday.jpg")]);
    expect(search.getState().results.map(searchResultId)).toEqual(["entry:s:holiday.jpg"]);
    expect(search.getState()).toMatchObject({ isSearching: false, lastSettledQuery: "holiday" });
  });

  test("an answer with the same hits in the same order keeps the shown list", async () => {
    const { calls, run } = controlledRun();
    const search = createLocalCatalogueSearch(run);
    search.setQuery("holiday");
    await calls[0]!.answer([driveResult("a"), fileResult("x/holiday.jpg")]);
    const shown = search.getState().results;
    search.setQuery("Holiday");
    await calls[1]!.answer([driveResult("a"), fileResult("x/holiday.jpg")]);
    expect(search.getState().results).toBe(shown);
    search.setQuery("holiday ");
    await calls[2]!.answer([fileResult("x/holiday.jpg"), driveResult("a")]);
    expect(search.getState().results).not.toBe(shown);
  });

  test("queries settled during a search wait: the latest is sent once it answers", async () => {
    const { calls, run, queries } = controlledRun();
    const search = createLocalCatalogueSearch(run);
    search.setQuery("123");
    for (const query of ["1234", "12345", "123456"]) search.setQuery(query);
    expect(queries()).toEqual(["123"]);
    expect(search.getState().isSearching).toBe(true);
    await calls[0]!.answer([fileResult("123.jpg")]);
    expect(queries()).toEqual(["123", "123456"]);
    await calls[1]!.answer([fileResult("123456.jpg")]);
    expect(queries()).toEqual(["123", "123456"]);
    expect(search.getState().results.map(searchResultId)).toEqual(["entry:s:123456.jpg"]);
    expect(search.getState().isSearching).toBe(false);
  });

  test("a query emptied during a search sends nothing more", async () => {
    const { calls, run, queries } = controlledRun();
    const search = createLocalCatalogueSearch(run);
    search.setQuery("holiday");
    search.setQuery("holidays");
    search.setQuery("");
    expect(search.getState()).toMatchObject({ isSearching: false, results: [] });
    await calls[0]!.answer([fileResult("holiday.jpg")]);
    expect(queries()).toEqual(["holiday"]);
    expect(search.getState()).toMatchObject({ results: [], lastSettledQuery: "" });
  });

  test("a failed search settles with no results and a console warning", async () => {
    const { calls, run } = controlledRun();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const search = createLocalCatalogueSearch(run);
    search.setQuery("holiday");
    await calls[0]!.fail();
    expect(search.getState()).toMatchObject({
      results: [],
      lastSettledQuery: "holiday",
      isSearching: false,
    });
    expect(shouldShowPanel(search.getState())).toBe(true);
    expect(warn).toHaveBeenCalledWith("Could not search local catalogue.", expect.anything());
    warn.mockRestore();
  });
});

describe("shouldShowPanel", () => {
  const state = (fields: Partial<LocalCatalogueSearchState>) => ({
    ...initialSearchState(),
    ...fields,
  });
  test.each([
    ["two characters", state({ query: "ho", lastSettledQuery: "hol" }), false],
    ["first search still running", state({ query: "holiday", isSearching: true }), false],
    ["settled with no match", state({ query: "holiday", lastSettledQuery: "holiday" }), true],
    [
      "earlier results while the next runs",
      state({ query: "holidays", results: [driveResult("a")], isSearching: true }),
      true,
    ],
    ["blanks around two characters", state({ query: " ho ", results: [driveResult("a")] }), false],
  ])("%s", (_, given, shown) => expect(shouldShowPanel(given)).toBe(shown));
});

describe("searchLocalCatalogue", () => {
  const files = (count: number) =>
    Array.from({ length: count }, (_, i) => ({
      entry: entry(`Shoots/holiday-${i}.jpg`),
      session: session("s", { nickname: "Kept out", tags: ["t"] }),
    }));
  // The catalogue's search: it honours the limit, as the native side does.
  let asked: unknown[] = [];
  const catalogue =
    (matches: CatalogueSearchMatch[]): EntrySearch =>
    async (args) => {
      asked.push(args);
      return matches.slice(0, args.limit);
    };
  beforeEach(() => (asked = []));

  test("12 nickname matches and 100 files give 8 drives and 42 entries", async () => {
    const sessions = Array.from({ length: 12 }, (_, i) =>
      session(`d${i}`, { nickname: `Holiday ${i}` }),
    );
    const results = await searchLocalCatalogue(
      LOCAL_SEARCH_LIMIT,
      "holiday",
      sessions,
      catalogue(files(100)),
    );
    expect(results).toHaveLength(50);
    expect(results.slice(0, 8).map(searchResultId)).toEqual(
      sessions.slice(0, 8).map((s) => `drive:${s.id}`),
    );
    expect(results.filter((r) => r.kind === "entry")).toHaveLength(42);
    expect(asked).toEqual([{ query: "holiday", limit: 50, scanId: null }]);
  });

  test("capitals and blanks find what the lower-case word finds", async () => {
    const sessions = [
      session("a", { tags: ["Holiday"] }),
      session("b", { rootPath: "/media/u/HOLIDAY-2024" }),
      session("c", { notes: "   " }),
    ];
    const search = catalogue(files(2));
    const lower = await searchLocalCatalogue(50, "holiday", sessions, search);
    const upper = await searchLocalCatalogue(50, "  HOLIDAY ", sessions, search);
    expect(upper.map(searchResultId)).toEqual(lower.map(searchResultId));
    expect(lower.map(searchResultId).slice(0, 2)).toEqual(["drive:a", "drive:b"]);
    expect(asked).toEqual([
      { query: "holiday", limit: 50, scanId: null },
      { query: "holiday", limit: 50, scanId: null },
    ]);
  });

  test("an entry hit carries the session without the drive's details", async () => {
    const [hit] = await searchLocalCatalogue(50, "holiday", [], catalogue(files(1)));
    expect(hit!.session).toMatchObject({
      id: "s",
      nickname: null,
      tags: [],
      color: null,
      metadataUpdatedAt: null,
    });
  });
});

describe("driveMatchContext", () => {
  const full = session("x", {
    rootPath: "/media/u/Field",
    nickname: "Field Kit",
    tags: ["Other", "Wedding FIELD"],
    clientName: "  Field Co ",
    workType: " Field work ",
    notes: "field notes",
  });
  test.each([
    ["a tag, in lower case", full, "field", "Tag · wedding field"],
    ["the nickname", { ...full, tags: [] }, "kit", "Drive name"],
    ["the drive name from the path", { ...full, tags: [], nickname: null }, "fiel", "Drive name"],
    ["the client, trimmed", full, " co ", "Client · Field Co"],
    ["the work type", full, "work", "Work type · Field work"],
    ["the notes", full, "notes", "Notes"],
    ["the path", full, "media", "Drive path"],
    ["nothing", full, "zebra", null],
    ["an empty query", full, "  ", null],
  ])("%s", (_, given, query, context) => expect(driveMatchContext(given, query)).toBe(context));
});

describe("the panel's texts", () => {
  test.each([
    [[driveResult("a"), fileResult("A", true), fileResult("a.jpg")], "1 drive · 1 folder · 1 file"],
    [
      [driveResult("a"), driveResult("b"), fileResult("b.jpg"), fileResult("c.jpg")],
      "2 drives · 0 folders · 2 files",
    ],
    [[], "Results across indexed drives on this computer."],
  ])("counts %#", (results, line) => expect(searchCountsLine(results)).toBe(line));

  test("groups keep the result order and leave out empty ones", () => {
    const groups = groupSearchResults([
      fileResult("b.jpg"),
      driveResult("a"),
      fileResult("A", true),
      fileResult("a.jpg"),
    ]);
    expect(groups.map((g) => [g.name, g.results.map(searchResultId)])).toEqual([
      ["Drives", ["drive:a"]],
      ["Folders", ["entry:s:A"]],
      ["Files", ["entry:s:b.jpg", "entry:s:a.jpg"]],
    ]);
  });

  test("no matches names the trimmed query in curly quotation marks", () => {
    expect(noMatchesText("  Zebra ")).toBe(
      "No local matches for \u201cZebra\u201d. Try a file name, folder, tag, or drive name.",
    );
  });
});
