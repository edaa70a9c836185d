import { beforeEach, describe, expect, test, vi } from "vitest";
import type {
  CatalogueEntry,
  CatalogueScanSession,
  CatalogueScanSummary,
  MountedDrive,
} from "../../native/records";
import { catalogueEntry, savedSession } from "../../native/testRecords";
import { browserKeyIndex, isTextEntryTarget } from "./browserKeys";
import {
  ALL_DRIVES_TEXT,
  createCatalogueBrowser,
  MISSING_SCAN_TEXT,
  openedFolderNode,
  type BrowserEffects,
  type BrowserLoaders,
} from "./catalogueBrowser";
import { catalogueResultFromChildren, visibleCatalogueEntries } from "./catalogueResult";
import { buildFileTree, type FileTreeNode } from "./fileTree";
import { grownRenderLimit, renderLimitForSelection } from "./renderLimit";
import {
  clearScanCaches,
  getFullScanResult,
  rememberFullScanResult,
} from "../catalogue/scanCaches";
import {
  driveStorageLevel,
  driveStorageSummary,
  duplicateWastePercent,
  storageBarWidths,
  storageRowsFromEntries,
} from "./storage";
import { storageCategoryForExtension } from "../catalogue/storageCategories";

vi.spyOn(console, "log").mockImplementation(() => {});

const entry = catalogueEntry;
const folder = (path: string, childCount: number, sizeBytes: number) =>
  entry(path, { isDirectory: true, childCount, sizeBytes });
const file = (path: string, sizeBytes: number) => entry(path, { sizeBytes });

const session = savedSession;

function summary(id: string, fields: Partial<CatalogueScanSession> = {}): CatalogueScanSummary {
  return {
    session: session(id, fields),
    duplicateSummary: {
      duplicateBytes: 0,
      duplicateFileCount: 0,
      duplicateFolderCount: 0,
      duplicateFolderGroupCount: 0,
      duplicateFolderWastedBytes: 0,
      duplicateGroupCount: 0,
      duplicateWastedBytes: 0,
    },
    indexedBytes: 0,
    storageBreakdown: [],
  };
}

const names = (node: FileTreeNode) => node.children.map((child) => child.name);

describe("buildFileTree", () => {
  // A scan-flow root listing holds "." itself; the catalogue's never does.
  const root = [
    entry(".", { isDirectory: true, sizeBytes: 999, childCount: 9 }),
    folder("b", 2, 300),
    folder("A", 3, 700),
    file("z.txt", 5),
    file("ä.txt", 7),
    file(".DS_Store", 1000),
    folder("c", 4, 40),
  ];
  const loadedA = [folder("A/deep", 1, 600), file("A/x.jpg", 50), file("A/._x.jpg", 9)];

  test.each([
    {
      name: "root alone: '.' is no child, clutter is no child, the sizes are catalogue totals",
      map: [["." as string, root]] as [string, CatalogueEntry[]][],
      expanded: ["."],
      rootChildren: ["A", "b", "c", "ä.txt", "z.txt"],
      rootCount: 5,
      rootSize: 700 + 300 + 40 + 5 + 7,
      a: { childCount: 3, sizeBytes: 700, children: [] as string[] },
    },
    {
      name: "a loaded folder: loaded files plus its unloaded subfolders' totals",
      map: [
        [".", root],
        ["A", loadedA],
      ] as [string, CatalogueEntry[]][],
      expanded: [".", "A"],
      rootChildren: ["A", "b", "c", "ä.txt", "z.txt"],
      rootCount: 5,
      rootSize: 600 + 50 + 300 + 40 + 5 + 7,
      a: { childCount: 3, sizeBytes: 650, children: ["deep", "x.jpg"] },
    },
    {
      name: "a loaded but collapsed folder carries only its count and size",
      map: [
        [".", root],
        ["A", loadedA],
      ] as [string, CatalogueEntry[]][],
      expanded: ["."],
      rootChildren: ["A", "b", "c", "ä.txt", "z.txt"],
      rootCount: 5,
      rootSize: 600 + 50 + 300 + 40 + 5 + 7,
      a: { childCount: 3, sizeBytes: 650, children: [] },
    },
  ])("$name", ({ map, expanded, rootChildren, rootCount, rootSize, a }) => {
    const result = catalogueResultFromChildren(summary("s"), new Map(map));
    const tree = buildFileTree(result, new Set(expanded));
    expect(tree).toMatchObject({ name: "Root", path: ".", entry: null, isDirectory: true });
    expect(names(tree)).toEqual(rootChildren);
    expect(tree.childCount).toBe(rootCount);
    expect(tree.sizeBytes).toBe(rootSize);
    const nodeA = tree.children.find((child) => child.path === "A")!;
    expect({
      childCount: nodeA.childCount,
      sizeBytes: nodeA.sizeBytes,
      children: names(nodeA),
    }).toEqual(a);
  });

  test("sizes reach the root through a collapsed middle folder", () => {
    const map = new Map([
      [".", [folder("A", 1, 1000)]],
      ["A", [folder("A/B", 1, 900)]],
      ["A/B", [file("A/B/f", 10)]],
    ]);
    const tree = buildFileTree(catalogueResultFromChildren(summary("s"), map), new Set(["."]));
    expect(tree.sizeBytes).toBe(10);
    expect(tree.children[0]).toMatchObject({ sizeBytes: 10, childCount: 1, children: [] });
  });

  test("a load elsewhere keeps the files' nodes; a list with other entries sorts afresh", () => {
    const before = buildFileTree(
      catalogueResultFromChildren(summary("s"), new Map([[".", root]])),
      new Set(["."]),
    );
    const after = buildFileTree(
      catalogueResultFromChildren(
        summary("s"),
        new Map([
          [".", root],
          ["A", loadedA],
        ]),
      ),
      new Set([".", "A"]),
    );
    expect(after.children.filter((child) => !child.isDirectory)).toEqual(
      before.children.filter((child) => !child.isDirectory),
    );
    after.children
      .filter((child) => !child.isDirectory)
      .forEach((child, index) => expect(child).toBe(before.children[3 + index]));
    // The same first child and as many children, other members: no order from the earlier list.
    const changed = [root[0]!, root[1]!, file("a.txt", 1), folder("B", 1, 1), root[4]!, root[6]!];
    const tree = buildFileTree(
      catalogueResultFromChildren(summary("s"), new Map([[".", changed]])),
      new Set(["."]),
    );
    expect(names(tree)).toEqual(["b", "B", "c", "a.txt", "ä.txt"]);
  });

  test("one tree per result and expanded set, whatever the set's order", () => {
    const result = catalogueResultFromChildren(summary("s"), new Map([[".", root]]));
    const first = buildFileTree(result, new Set([".", "A"]));
    expect(buildFileTree(result, new Set(["A", "."]))).toBe(first);
    expect(buildFileTree(result, new Set(["."]))).not.toBe(first);
    expect(visibleCatalogueEntries(result)).toBe(visibleCatalogueEntries(result));
  });
});

// Loaders that answer when the test says so, and record what was asked.
function controlledLoaders(summaries: Record<string, CatalogueScanSummary | null>) {
  const calls: string[] = [];
  const pending = new Map<string, () => void>();
  let held: Set<string> = new Set();
  const answer = <T>(key: string, value: () => T): Promise<T> => {
    calls.push(key);
    if (!held.has(key)) return Promise.resolve().then(value);
    return new Promise<T>((resolve, reject) =>
      pending.set(key, () => {
        try {
          resolve(value());
        } catch (error) {
          reject(error);
        }
      }),
    );
  };
  const tree: Record<string, CatalogueEntry[]> = {
    ".": [folder("A", 1, 10), folder("Wide", 500, 500), file("top.txt", 1)],
    A: [folder("A/B", 1, 10)],
    "A/B": [folder("A/B/C", 1, 10)],
    "A/B/C": [file("A/B/C/hit.jpg", 10)],
    Wide: Array.from({ length: 500 }, (_, i) => file(`Wide/w${String(i).padStart(3, "0")}`, 1)),
  };
  const loaders: BrowserLoaders = {
    getCatalogueScanSummary: ({ scanId }) =>
      answer(`summary ${scanId}`, () => summaries[scanId] ?? null),
    listCatalogueFolderChildren: ({ scanId, folderPath }) =>
      answer(`children ${scanId} ${folderPath}`, () => {
        const children = tree[folderPath];
        if (!children) throw "Folder not found.";
        return children;
      }),
    listCatalogueDuplicateGroups: async () => [],
  };
  return {
    loaders,
    calls,
    hold: (...keys: string[]) => (held = new Set(keys)),
    release: (key: string) => pending.get(key)!(),
    isPending: (key: string) => pending.has(key),
  };
}

function recordingEffects() {
  const log: string[] = [];
  const effects: BrowserEffects = {
    setMessage: (text, status) => log.push(status ? `${status}: ${text}` : text),
    scanInstalled: (s) => log.push(`installed ${s.id}`),
    allDrivesShown: () => log.push("all drives"),
    showLibraryPage: (page) => log.push(`page ${page}`),
    isSyncRunning: () => false,
    duplicatesTabShown: (id) => log.push(`duplicates tab ${id}`),
    markFolderThumbnailWork: () => {},
    openMediaPreview: () => {},
    clearMediaPreview: () => {},
  };
  return { effects, log };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("catalogue browser", () => {
  beforeEach(() => clearScanCaches());

  async function opened(initialTab: "duplicates" | null = null, returnToLibraryTab = null) {
    const loader = controlledLoaders({ s: summary("s") });
    const { effects, log } = recordingEffects();
    const browser = createCatalogueBrowser(loader.loaders, effects);
    await browser.openSavedScan(session("s"), {
      initialTab,
      returnToLibraryTab: returnToLibraryTab ?? undefined,
    });
    return { browser, log, loader, state: () => browser.getState() };
  }

  test("history: one step per folder opened twice, Back after Forward, Back to all drives", async () => {
    const { browser, log, state } = await opened();
    await browser.navigateToFolder("A");
    await browser.navigateToFolder("A");
    expect(state().backStack).toEqual(["."]);
    await browser.navigateToFolder("A/B");
    await browser.navigateFolderHistory(-1);
    expect(state()).toMatchObject({ openedFolderPath: "A", forwardStack: ["A/B"] });
    await browser.navigateFolderHistory(1);
    expect(state()).toMatchObject({ openedFolderPath: "A/B", forwardStack: [] });
    await browser.navigateFolderHistory(-1);
    expect(state().openedFolderPath).toBe("A");
    await browser.navigateFolderHistory(-1);
    await browser.navigateFolderHistory(-1);
    expect(state().activeScanSummary).toBeNull();
    expect(log.slice(-2)).toEqual(["all drives", ALL_DRIVES_TEXT]);
  });

  test("Back with empty history on the duplicates tab goes to the return page once", async () => {
    const loader = controlledLoaders({ s: summary("s") });
    const { effects, log } = recordingEffects();
    const browser = createCatalogueBrowser(loader.loaders, effects);
    await browser.openSavedScan(session("s"), {
      initialTab: "duplicates",
      returnToLibraryTab: "driveDuplicates",
    });
    // A duplicate review without folder tree reads no folder.
    expect(loader.calls).toEqual(["summary s"]);
    expect(log).toContain("duplicates tab s");
    await browser.navigateFolderHistory(-1);
    expect(log.at(-1)).toBe("page driveDuplicates");
    expect(browser.getState().returnPage).toBeNull();
    await browser.navigateFolderHistory(-1);
    expect(log.at(-1)).toBe(ALL_DRIVES_TEXT);
  });

  test.each([
    {
      name: "collapsing the selected folder selects its parent",
      start: ["A"],
      toggle: "A/B",
      selected: "A",
      expanded: [".", "A"],
    },
    {
      name: "expanding selects the folder and keeps '.'",
      start: [],
      toggle: "A",
      selected: "A",
      expanded: [".", "A"],
    },
    {
      name: "collapsing the root leaves the selection at the root",
      start: [],
      toggle: ".",
      selected: ".",
      expanded: [],
    },
  ])("toggleFolderExpansion: $name", async ({ start, toggle, selected, expanded }) => {
    const { browser, state, loader } = await opened();
    for (const path of start) await browser.navigateToFolder(path);
    if (toggle === "A/B") await browser.toggleFolderExpansion("A/B");
    await browser.toggleFolderExpansion(toggle);
    expect(state().selectedFolderPath).toBe(selected);
    expect([...state().expandedFolderPaths].sort()).toEqual(expanded);
    expect(state().openedFolderPath).toBe(start.at(-1) ?? ".");
    expect(loader.calls.filter((c) => c === `children s ${toggle}`).length).toBeLessThanOrEqual(1);
  });

  test("revealEntryInBrowser loads the three missing folders together and records no step", async () => {
    const loader = controlledLoaders({ s: summary("s") });
    const { effects } = recordingEffects();
    const browser = createCatalogueBrowser(loader.loaders, effects);
    const shown = await browser.openSavedScan(session("s"));
    loader.hold("children s A", "children s A/B", "children s A/B/C");
    const reveal = browser.revealEntryInBrowser(
      file("A/B/C/hit.jpg", 10),
      shown!.summary,
      shown!.childrenByParent,
      { recordHistory: false },
    );
    await flush();
    // All three asked before any answered.
    expect(loader.calls.slice(-3)).toEqual(["children s A", "children s A/B", "children s A/B/C"]);
    loader.release("children s A/B/C");
    loader.release("children s A");
    loader.release("children s A/B");
    await reveal;
    const state = browser.getState();
    expect([...state.childrenByParent.keys()]).toEqual([".", "A", "A/B", "A/B/C"]);
    expect(state).toMatchObject({
      openedFolderPath: "A/B/C",
      selectedFolderPath: "A/B/C/hit.jpg",
      folderViewMode: "list",
      mainPanelTab: "browse",
      backStack: [],
    });
    expect([...state.expandedFolderPaths].sort()).toEqual([".", "A", "A/B", "A/B/C"]);
    expect(openedFolderNode(state)!.children.map((c) => c.path)).toEqual(["A/B/C/hit.jpg"]);
  });

  test("a reveal whose folders answer after another open leaves no trace", async () => {
    const loader = controlledLoaders({ a: summary("a"), b: summary("b") });
    const { effects } = recordingEffects();
    const browser = createCatalogueBrowser(loader.loaders, effects);
    const deferred = await browser.openSavedScan(session("a"), { deferRender: true });
    loader.hold("children a A");
    const reveal = browser.revealEntryInBrowser(
      file("A/hit.jpg", 1),
      deferred!.summary,
      deferred!.childrenByParent,
      { recordHistory: false },
    );
    await flush();
    await browser.openSavedScan(session("b"));
    loader.release("children a A");
    expect(await reveal).toBe(false);
    expect(browser.getState().activeScanSummary!.session.id).toBe("b");
  });

  test("revealEntryInBrowser map order: given, then current unless replaced, then loaded", async () => {
    const { browser, state } = await opened();
    await browser.navigateToFolder("A");
    const current = state().childrenByParent.get("A");
    const stale = [file("A/old.txt", 1)];
    const given = new Map([
      ["A", stale],
      [".", [folder("A", 1, 10)]],
    ]);
    await browser.revealEntryInBrowser(folder("A/B", 1, 10), state().activeScanSummary!, given);
    expect([...state().childrenByParent.keys()]).toEqual(["A", ".", "A/B"]);
    expect(state().childrenByParent.get("A")).toBe(current);
    expect(state().backStack).toEqual([".", "A"]);
    await browser.revealEntryInBrowser(folder("A/B", 1, 10), state().activeScanSummary!, given, {
      replaceExistingChildren: true,
    });
    expect(state().childrenByParent.get("A")).toBe(stale);
  });

  test("of two overlapping opens only the second installs, whichever answers first", async () => {
    const loader = controlledLoaders({ a: summary("a"), b: summary("b") });
    const { effects, log } = recordingEffects();
    const browser = createCatalogueBrowser(loader.loaders, effects);
    loader.hold("summary a");
    const first = browser.openSavedScan(session("a"));
    const second = browser.openSavedScan(session("b"));
    expect(await second).not.toBeNull();
    loader.release("summary a");
    expect(await first).toBeNull();
    expect(browser.getState().activeScanSummary!.session.id).toBe("b");
    expect(log.filter((line) => line.startsWith("installed"))).toEqual(["installed b"]);
  });

  test("open failures: a missing scan keeps the view, another failure is an error", async () => {
    const loader = controlledLoaders({ s: summary("s"), gone: null });
    const { effects, log } = recordingEffects();
    const browser = createCatalogueBrowser(loader.loaders, effects);
    await browser.openSavedScan(session("s"));
    expect(await browser.openSavedScan(session("gone"))).toBeNull();
    expect(log.at(-1)).toBe(MISSING_SCAN_TEXT);
    expect(browser.getState().activeScanSummary!.session.id).toBe("s");
    loader.loaders.getCatalogueScanSummary = async () => {
      throw "";
    };
    await browser.openSavedScan(session("other"));
    expect(log.at(-1)).toBe("error: Could not load local scan.");
    // A failed folder load leaves the map as it was.
    const before = browser.getState().childrenByParent;
    await browser.navigateToFolder("missing");
    expect(browser.getState().childrenByParent).toBe(before);
    expect(browser.getState().openedFolderPath).toBe(".");
  });

  test("the loaded line reads a stale 'syncing' as interrupted and a cancelled scan as stopped", async () => {
    const loader = controlledLoaders({
      a: summary("a", { syncStatus: "syncing" }),
      b: summary("b", { syncStatus: "cancelled" }),
    });
    const { effects, log } = recordingEffects();
    const browser = createCatalogueBrowser(loader.loaders, effects);
    await browser.openSavedScan(session("a"));
    expect(log.at(-1)).toMatch(
      /^complete: Loaded local scan from .*\. Sync status: interrupted\.$/,
    );
    await browser.openSavedScan(session("b"));
    expect(log.at(-1)).toMatch(/^stopped: .*Sync status: cancelled\.$/);
  });

  test("render limit: 160, grows by 240 up to the count, resets on a folder or scan change, reaches the selection on a view switch", async () => {
    expect([
      grownRenderLimit(160, 10_000),
      grownRenderLimit(400, 500),
      grownRenderLimit(160, 100),
    ]).toEqual([400, 500, 160]);
    expect([
      renderLimitForSelection(160, 700),
      renderLimitForSelection(160, 20),
      renderLimitForSelection(160, -1),
    ]).toEqual([701, 160, 160]);
    const loader = controlledLoaders({ s: summary("s"), t: summary("t") });
    const browser = createCatalogueBrowser(loader.loaders, recordingEffects().effects);
    const state = () => browser.getState();
    await browser.openSavedScan(session("s"));
    browser.growRenderLimit(10_000);
    expect(state().renderLimit).toBe(400);
    await browser.navigateToFolder("Wide");
    expect(state().renderLimit).toBe(160);
    const far = openedFolderNode(state())!.children[300]!;
    browser.selectBrowserNode(far);
    browser.setFolderViewMode("icons");
    expect(state()).toMatchObject({ renderLimit: 301, scrollRequest: { path: "Wide/w300" } });
    browser.growRenderLimit(500);
    await browser.openSavedScan(session("t"));
    expect(state().renderLimit).toBe(160);
  });
});

describe("scan caches", () => {
  beforeEach(() => clearScanCaches());

  test("a full result built from the catalogue is read once and parses with entries first", async () => {
    const loadEntriesText = vi.fn(async () => JSON.stringify([file("a.txt", 1)]));
    const loaders = {
      readStoredResult: async () => null,
      loadSummary: async () => summary("s", { totalBytes: 10 }),
      loadEntriesText,
    };
    const [one, two] = await Promise.all([
      getFullScanResult("s", loaders),
      getFullScanResult("s", loaders),
    ]);
    expect(one).toBe(two);
    expect(loadEntriesText).toHaveBeenCalledTimes(1);
    expect(one!.startsWith('{"entries":[')).toBe(true);
    expect(JSON.parse(one!)).toMatchObject({
      rootPath: "/media/u/s",
      rootTotalBytes: 10,
      errors: [],
    });
    rememberFullScanResult("s", '{"entries":[]}');
    expect(await getFullScanResult("s", loaders)).toBe('{"entries":[]}');
  });
});

describe("storage block", () => {
  const drive = (fields: Partial<MountedDrive>): MountedDrive => ({
    name: "D",
    mountPath: "/media/u/D",
    fingerprint: "f",
    isRemovable: true,
    totalBytes: 1000,
    availableBytes: 500,
    detectionNotes: [],
    ...fields,
  });

  test.each([
    {
      name: "a mounted drive's live totals",
      root: "/media/u/D/",
      saved: [10, 5],
      drives: [drive({})],
      indexed: 0,
      want: { totalBytes: 1000, availableBytes: 500, usedPercent: 50 },
    },
    {
      name: "available capped at total",
      root: "/media/u/D",
      saved: [null, null],
      drives: [drive({ availableBytes: 2000 })],
      indexed: 0,
      want: { totalBytes: 1000, availableBytes: 1000, usedPercent: 0 },
    },
    {
      name: "a volume root's saved totals",
      root: "/media/u/X",
      saved: [200, 50],
      drives: [],
      indexed: 0,
      want: { totalBytes: 200, usedBytes: 150 },
    },
    {
      name: "a folder has none",
      root: "/home/u/photos",
      saved: [200, 50],
      drives: [],
      indexed: 0,
      want: null,
    },
    {
      name: "workspace: 500 GB whatever it was saved with",
      root: "workspace://W/D",
      saved: [200, 50],
      drives: [],
      indexed: 1_000,
      want: { totalBytes: 500_000_000_000, availableBytes: 499_999_999_000 },
    },
    {
      name: "workspace: 4 × indexed when larger",
      root: "workspace://W/D",
      saved: [null, null],
      drives: [],
      indexed: 200_000_000_000,
      want: { totalBytes: 800_000_000_000, usedBytes: 200_000_000_000 },
    },
  ])("driveStorageSummary: $name", ({ root, saved, drives, indexed, want }) => {
    const got = driveStorageSummary(
      { rootPath: root, totalBytes: saved[0]!, availableBytes: saved[1]! },
      indexed,
      drives,
    );
    if (want === null) expect(got).toBeNull();
    else expect(got).toMatchObject(want);
  });

  test.each([
    { used: 98, want: { used: 100, free: 2 }, level: "full" },
    { used: 99.5, want: { used: 100, free: 1 }, level: "full" },
    { used: 0.2, want: { used: 1, free: 99.8 }, level: "healthy" },
    { used: 90, want: { used: 90, free: 10 }, level: "full" },
    { used: 89, want: { used: 89, free: 11 }, level: "low" },
    { used: 75, want: { used: 75, free: 25 }, level: "low" },
    { used: 74, want: { used: 74, free: 26 }, level: "healthy" },
  ])("bars and level at $used % used", ({ used, want, level }) => {
    const summary = {
      totalBytes: 100,
      availableBytes: 100 - used,
      usedBytes: used,
      usedPercent: used,
    };
    expect(storageBarWidths(summary)).toEqual(want);
    expect(driveStorageLevel(summary)).toBe(level);
  });

  test("levels and waste without a summary", () => {
    expect(driveStorageLevel(null)).toBe("unknown");
    const used = { totalBytes: 1000, availableBytes: 800, usedBytes: 200, usedPercent: 20 };
    expect(duplicateWastePercent(50, used, 1000)).toBe(25);
    expect(duplicateWastePercent(50, null, 1000)).toBe(5);
    expect(duplicateWastePercent(50, { ...used, usedBytes: 0 }, 0)).toBe(0);
  });

  test("rows from the files: sizes above 0, largest first, percent of their total", () => {
    const rows = storageRowsFromEntries([
      file("a.JPG", 100),
      file("b.mov", 300),
      file("c", 100),
      file("d.zip", 0),
      folder("e", 1, 9999),
    ]);
    expect(rows.map((r) => [r.key, r.bytes, r.percent, r.color])).toEqual([
      ["video", 300, 60, "#60a5fa"],
      ["images", 100, 20, "#fb923c"],
      ["other", 100, 20, "#f43f5e"],
    ]);
    expect(storageRowsFromEntries([file("d.zip", 0)])).toEqual([]);
  });

  test.each([
    ["jpg", "images"],
    ["CR3", "images"],
    ["x3f", "images"],
    ["r3d", "video"],
    ["psd", "projects"],
    ["csv", "documents"],
    ["7z", "archives"],
    ["M4A", "audio"],
    ["heic", "other"],
    [null, "other"],
    ["", "other"],
  ])("storageCategoryForExtension(%s) is %s", (extension, key) => {
    expect(storageCategoryForExtension(extension).key).toBe(key);
  });
});

describe("keys", () => {
  test.each([
    ["ArrowDown", 2, 5, 3],
    ["ArrowDown", 4, 5, 4],
    ["ArrowDown", -1, 5, 1],
    ["ArrowUp", 0, 5, 0],
    ["ArrowUp", 3, 5, 2],
    ["Home", 3, 5, 0],
    ["End", -1, 5, 4],
    ["End", 0, 0, -1],
  ] as const)("%s from %i of %i goes to %i", (key, from, count, want) => {
    expect(browserKeyIndex(key, from, count)).toBe(want);
  });

  test.each([
    [{ tagName: "input" }, true],
    [{ tagName: "TEXTAREA" }, true],
    [{ tagName: "SELECT" }, true],
    [{ tagName: "DIV", isContentEditable: true }, true],
    [{ tagName: "DIV", getAttribute: (n: string) => (n === "role" ? "textbox" : null) }, true],
    [{ tagName: "BUTTON", getAttribute: () => null }, false],
    [null, false],
  ])("text entry %#", (target, want) => {
    expect(isTextEntryTarget(target)).toBe(want);
  });
});
