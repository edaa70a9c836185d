// The browser of one saved scan in the main window, as a store the view subscribes to. It
// reads the catalogue one folder at a time and keeps what it loaded; every operation that
// awaits checks afterwards that its scan is still the one wanted, so a slower answer never
// overwrites a newer one. Loaders and window effects are passed in.
import { commandErrorText } from "../../native/bridge";
import type {
  CatalogueDuplicateGroup,
  CatalogueEntry,
  CatalogueScanSession,
  CatalogueScanSummary,
} from "../../native/records";
import type { LibraryPage, WindowStatus } from "../../state/windowState";
import { formatDateTime } from "../../ui/format";
import {
  catalogueResultFromChildren,
  folderAndAncestors,
  parentFolderPath,
  ROOT_PATH,
  type CatalogueResult,
  type ChildrenByParent,
} from "./catalogueResult";
import { isPreviewableEntry } from "../previews/previewable";
import { buildFileTree, findTreeNode, type FileTreeNode } from "./fileTree";
import { logPerf, timed } from "../../ui/perf";
import {
  browserInitialRenderLimit,
  grownRenderLimit,
  renderLimitForSelection,
} from "./renderLimit";
import {
  cachedDuplicateGroups,
  cachedScanSummary,
  rememberDuplicateGroups,
  rememberScanSummary,
} from "../catalogue/scanCaches";

export type MainPanelTab = "browse" | "duplicates";
export type FolderViewMode = "list" | "largeList" | "icons";

export const MISSING_SCAN_TEXT =
  "This scan is not in the fast catalogue yet. Rescan the drive to use the production catalogue.";
export const OPEN_FAILED_TEXT = "Could not load local scan.";
export const FOLDER_LOAD_FAILED_TEXT = "Could not load folder.";
export const ALL_DRIVES_TEXT = "Showing all saved drives. Select a drive to browse it locally.";
export const DUPLICATE_GROUP_LIMIT = 20;

export interface BrowserState {
  activeScanSummary: CatalogueScanSummary | null;
  childrenByParent: ChildrenByParent;
  result: CatalogueResult | null;
  openedFolderPath: string;
  selectedFolderPath: string;
  expandedFolderPaths: ReadonlySet<string>;
  mainPanelTab: MainPanelTab;
  folderViewMode: FolderViewMode;
  backStack: readonly string[];
  forwardStack: readonly string[];
  renderLimit: number;
  isInspectorOpen: boolean;
  /** The library page Back returns to from the duplicates tab. */
  returnPage: LibraryPage | null;
  duplicateGroups: CatalogueDuplicateGroup[] | null;
  /** The selected row to bring into view after a view switch. */
  scrollRequest: { path: string } | null;
}

export interface OpenSavedScanOptions {
  initialTab?: MainPanelTab | null;
  deferRender?: boolean;
  returnToLibraryTab?: LibraryPage | null;
}

export interface RevealOptions {
  recordHistory?: boolean;
  replaceExistingChildren?: boolean;
}

export interface BrowserLoaders {
  getCatalogueScanSummary(args: { scanId: string }): Promise<CatalogueScanSummary | null>;
  listCatalogueFolderChildren(args: {
    scanId: string;
    folderPath: string;
  }): Promise<CatalogueEntry[]>;
  listCatalogueDuplicateGroups(args: {
    scanId: string;
    limit: number;
  }): Promise<CatalogueDuplicateGroup[]>;
}

export interface BrowserEffects {
  setMessage(text: string, status?: WindowStatus): void;
  /** The window shows the scan: library page "drives", the search cleared. */
  scanInstalled(session: CatalogueScanSession): void;
  /** The window shows every saved drive: filter "all", page "drives", search cleared. */
  allDrivesShown(): void;
  showLibraryPage(page: LibraryPage): void;
  /** Whether an upload of this scan runs in this or another window. */
  isSyncRunning(scanId: string): boolean;
  /** The duplicates tab was shown for this scan: its folder groups may be computed now. */
  duplicatesTabShown(scanId: string): void;
  /** The folder whose pictures come first. */
  markFolderThumbnailWork(scanId: string, path: string): void;
  openMediaPreview(entry: CatalogueEntry): void;
  clearMediaPreview(): void;
}

const ROOT_ONLY: ReadonlySet<string> = new Set([ROOT_PATH]);
const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));
const EMPTY_SET: ReadonlySet<string> = new Set();

export function initialBrowserState(): BrowserState {
  return {
    activeScanSummary: null,
    childrenByParent: new Map(),
    result: null,
    openedFolderPath: ROOT_PATH,
    selectedFolderPath: ROOT_PATH,
    expandedFolderPaths: ROOT_ONLY,
    mainPanelTab: "browse",
    folderViewMode: "list",
    backStack: [],
    forwardStack: [],
    renderLimit: browserInitialRenderLimit,
    isInspectorOpen: false,
    returnPage: null,
    duplicateGroups: null,
    scrollRequest: null,
  };
}

/** The folder and every folder above it, "." included. */
export function expandedPathsFor(path: string): Set<string> {
  return new Set([ROOT_PATH, ...folderAndAncestors(path)]);
}

function sameSet(a: ReadonlySet<string>, b: ReadonlySet<string>) {
  if (a.size !== b.size) return false;
  for (const item of a) if (!b.has(item)) return false;
  return true;
}

/** The shown line's sync status: "syncing" left by another run reads "interrupted". */
export function shownSyncStatus(syncStatus: string, isSyncRunning: boolean): string {
  return syncStatus === "syncing" && !isSyncRunning ? "interrupted" : syncStatus;
}

export function loadedScanLine(session: CatalogueScanSession, isSyncRunning: boolean): string {
  const status = shownSyncStatus(session.syncStatus, isSyncRunning);
  return `Loaded local scan from ${formatDateTime(session.scannedAt)}. Sync status: ${status}.`;
}

export function browserTree(state: BrowserState): FileTreeNode | null {
  return state.result ? buildFileTree(state.result, state.expandedFolderPaths) : null;
}

/** The opened folder's node, or the root where a collapsed ancestor hides it; null: no result. */
export function openedFolderNode(state: BrowserState): FileTreeNode | null {
  const tree = browserTree(state);
  return tree ? findTreeNode(tree, state.openedFolderPath) : null;
}

export type CatalogueBrowser = ReturnType<typeof createCatalogueBrowser>;

export function createCatalogueBrowser(loaders: BrowserLoaders, effects: BrowserEffects) {
  let state = initialBrowserState();
  const listeners = new Set<() => void>();
  // Each open takes a number; only the newest may install or apply anything.
  let openRequest = 0;
  let latestOpenScanId: string | null = null;
  let folderOpenStartedAt: number | null = null;

  const scanId = () => state.activeScanSummary?.session.id ?? null;

  function setState(patch: Partial<BrowserState>) {
    const next = { ...state, ...patch };
    if (
      next.activeScanSummary !== state.activeScanSummary ||
      next.openedFolderPath !== state.openedFolderPath
    ) {
      next.renderLimit = patch.renderLimit ?? browserInitialRenderLimit;
    }
    state = next;
    for (const listener of listeners) listener();
  }

  function withChildren(map: ChildrenByParent): Partial<BrowserState> {
    const summary = state.activeScanSummary;
    if (!summary) return { childrenByParent: map };
    const startedAt = performance.now();
    const result = catalogueResultFromChildren(summary, map);
    logPerf("Rebuild catalogue result after folder load", startedAt, `${result.entries.length}`);
    return { childrenByParent: map, result };
  }

  async function readSummary(id: string): Promise<CatalogueScanSummary | null> {
    const cached = cachedScanSummary(id);
    if (cached) return cached;
    const summary = await timed("Read scan summary from SQLite", () =>
      loaders.getCatalogueScanSummary({ scanId: id }),
    );
    if (summary) rememberScanSummary(id, summary);
    return summary;
  }

  function readChildren(id: string, folderPath: string, label: string) {
    return timed(
      label,
      () => loaders.listCatalogueFolderChildren({ scanId: id, folderPath }),
      folderPath,
    );
  }

  async function openSavedScan(
    session: CatalogueScanSession,
    {
      initialTab = null,
      deferRender = false,
      returnToLibraryTab = null,
    }: OpenSavedScanOptions = {},
  ): Promise<{ summary: CatalogueScanSummary; childrenByParent: ChildrenByParent } | null> {
    const request = ++openRequest;
    const id = session.id;
    try {
      const summary = await readSummary(id);
      if (request !== openRequest) return null;
      if (!summary) {
        effects.setMessage(MISSING_SCAN_TEXT);
        return null;
      }
      latestOpenScanId = id;
      const reviewWithoutTree = !deferRender && initialTab === "duplicates";
      let childrenByParent: ChildrenByParent = new Map();
      if (!reviewWithoutTree) {
        const children = await readChildren(id, ROOT_PATH, "Read root folder children from SQLite");
        if (request !== openRequest) return null;
        childrenByParent = new Map([[ROOT_PATH, children]]);
      }
      if (!deferRender) {
        const tab = initialTab ?? "browse";
        const result = catalogueResultFromChildren(summary, childrenByParent);
        const expandedFolderPaths = reviewWithoutTree ? EMPTY_SET : ROOT_ONLY;
        // The tree (the root's children sorted: thousands on a drive) in a task of its own, so
        // that it and the view's first draw never hold the page together.
        buildFileTree(result, expandedFolderPaths);
        await nextTask();
        if (request !== openRequest) return null;
        setState({
          ...initialBrowserState(),
          activeScanSummary: summary,
          childrenByParent,
          result,
          duplicateGroups: cachedDuplicateGroups(id) ?? null,
          isInspectorOpen: true,
          returnPage: returnToLibraryTab,
          expandedFolderPaths,
          mainPanelTab: tab,
        });
        effects.clearMediaPreview();
        effects.scanInstalled(summary.session);
        effects.setMessage(
          loadedScanLine(summary.session, effects.isSyncRunning(id)),
          summary.session.syncStatus === "cancelled" ? "stopped" : "complete",
        );
        if (tab === "duplicates") effects.duplicatesTabShown(id);
      }
      void loadDuplicateGroups(id, request);
      return { summary, childrenByParent };
    } catch (error) {
      if (request === openRequest) {
        effects.setMessage(commandErrorText(error, OPEN_FAILED_TEXT), "error");
      }
      return null;
    }
  }

  // The first groups of the scan; the folder groups wait until the duplicates tab is shown.
  async function loadDuplicateGroups(id: string, request: number) {
    let groups = cachedDuplicateGroups(id);
    if (!groups) {
      try {
        groups = await loaders.listCatalogueDuplicateGroups({
          scanId: id,
          limit: DUPLICATE_GROUP_LIMIT,
        });
      } catch (error) {
        console.warn("Could not load duplicate groups for local scan.", error);
        return;
      }
      rememberDuplicateGroups(id, groups);
    }
    if (request === openRequest && scanId() === id) setState({ duplicateGroups: groups });
  }

  /** The folder's children, or null when the read failed (the message says so) or the scan changed. */
  async function readFolder(path: string, label: string): Promise<CatalogueEntry[] | null> {
    const id = scanId();
    if (id === null) return null;
    let children: CatalogueEntry[];
    try {
      children = await readChildren(id, path, label);
    } catch (error) {
      effects.setMessage(commandErrorText(error, FOLDER_LOAD_FAILED_TEXT));
      return null;
    }
    return scanId() === id ? children : null;
  }

  function withFolder(path: string, children: readonly CatalogueEntry[]) {
    const map = new Map(state.childrenByParent);
    map.set(path, children);
    return withChildren(map);
  }

  /** Answers whether the folder's children are now in the map. */
  async function loadFolderChildren(path: string, label = "Read folder children from SQLite") {
    const children = await readFolder(path, label);
    if (!children) return false;
    setState(withFolder(path, children));
    return true;
  }

  // A folder read here and the folder opened are one change: the view draws once.
  async function openBrowserFolder(path: string): Promise<boolean> {
    folderOpenStartedAt = performance.now();
    const id = scanId();
    if (id !== null) effects.markFolderThumbnailWork(id, path);
    let loaded: Partial<BrowserState> = {};
    if (!state.childrenByParent.has(path)) {
      const children = await readFolder(path, "Read folder children from SQLite");
      if (!children) return false;
      loaded = withFolder(path, children);
    }
    const expanded = expandedPathsFor(path);
    setState({
      ...loaded,
      expandedFolderPaths: sameSet(expanded, state.expandedFolderPaths)
        ? state.expandedFolderPaths
        : expanded,
      selectedFolderPath: path,
      openedFolderPath: path,
      scrollRequest: null,
    });
    effects.clearMediaPreview();
    return true;
  }

  // History steps one at a time: each reads the folder it leaves once the one before has
  // opened, so two quick opens of one folder make one step.
  let navigation: Promise<void> = Promise.resolve();
  function oneAtATime(step: () => Promise<void>): Promise<void> {
    const next = navigation.then(step);
    navigation = next.catch(() => {});
    return next;
  }

  function navigateToFolder(path: string) {
    return oneAtATime(() => openWithHistoryStep(path));
  }

  function navigateFolderHistory(direction: -1 | 1) {
    return oneAtATime(() => stepThroughHistory(direction));
  }

  async function openWithHistoryStep(path: string) {
    const previous = state.openedFolderPath;
    const id = scanId();
    if (!(await openBrowserFolder(path)) || scanId() !== id) return;
    if (path !== previous) {
      setState({ backStack: [...state.backStack, previous], forwardStack: [] });
    }
  }

  async function stepThroughHistory(direction: -1 | 1) {
    const stack = direction < 0 ? state.backStack : state.forwardStack;
    const target = stack[stack.length - 1];
    if (target === undefined) {
      if (direction > 0 || !state.activeScanSummary) return;
      if (state.mainPanelTab === "duplicates" && state.returnPage) {
        const page = state.returnPage;
        setState({ returnPage: null });
        effects.showLibraryPage(page);
        return;
      }
      returnToAllDrives();
      return;
    }
    const previous = state.openedFolderPath;
    const id = scanId();
    if (!(await openBrowserFolder(target)) || scanId() !== id) return;
    if (direction < 0) {
      setState({
        backStack: state.backStack.slice(0, -1),
        forwardStack: [...state.forwardStack, previous],
      });
    } else {
      setState({
        backStack: [...state.backStack, previous],
        forwardStack: state.forwardStack.slice(0, -1),
      });
    }
  }

  async function toggleFolderExpansion(path: string) {
    const id = scanId();
    if (id !== null && !state.childrenByParent.has(path) && !state.expandedFolderPaths.has(path)) {
      if (!(await loadFolderChildren(path))) return;
    }
    if (scanId() !== id) return;
    const expanded = new Set(state.expandedFolderPaths);
    let selected = state.selectedFolderPath;
    if (expanded.has(path)) {
      expanded.delete(path);
      if (selected === path) selected = parentFolderPath(path);
    } else {
      expanded.add(path);
      selected = path;
    }
    if (path !== ROOT_PATH) expanded.add(ROOT_PATH);
    setState({ expandedFolderPaths: expanded, selectedFolderPath: selected });
  }

  async function revealEntryInBrowser(
    entry: CatalogueEntry,
    summary: CatalogueScanSummary,
    given: ChildrenByParent,
    { recordHistory = true, replaceExistingChildren = false }: RevealOptions = {},
  ): Promise<boolean> {
    const request = openRequest;
    const id = summary.session.id;
    const isRoot = entry.relativePath === ROOT_PATH;
    const target =
      isRoot || entry.isDirectory ? entry.relativePath : parentFolderPath(entry.relativePath);
    const missing = [ROOT_PATH, ...folderAndAncestors(target)].filter((path) => !given.has(path));
    let loaded: [string, CatalogueEntry[]][];
    try {
      loaded = await Promise.all(
        missing.map(
          async (path) =>
            [path, await readChildren(id, path, "Read focus folder children from SQLite")] as [
              string,
              CatalogueEntry[],
            ],
        ),
      );
    } catch (error) {
      if (request === openRequest)
        effects.setMessage(commandErrorText(error, FOLDER_LOAD_FAILED_TEXT));
      return false;
    }
    // An open or a return to all drives while the folders loaded wins.
    if (request !== openRequest) return false;
    const map = new Map(given);
    // The folders this window loaded of the same scan are newer than the caller's copy.
    if (!replaceExistingChildren && scanId() === id) {
      for (const [path, children] of state.childrenByParent) map.set(path, children);
    }
    for (const [path, children] of loaded) map.set(path, children);
    const previous = state.openedFolderPath;
    const sameScan = scanId() === id;
    setState({
      activeScanSummary: summary,
      childrenByParent: map,
      result: catalogueResultFromChildren(summary, map),
      folderViewMode: "list",
      openedFolderPath: target,
      selectedFolderPath: isRoot ? target : entry.relativePath,
      expandedFolderPaths: expandedPathsFor(target),
      mainPanelTab: "browse",
      scrollRequest: null,
      ...(sameScan ? {} : { backStack: [], forwardStack: [] }),
    });
    if (!sameScan) effects.scanInstalled(summary.session);
    if (recordHistory && sameScan && target !== previous) {
      setState({ backStack: [...state.backStack, previous], forwardStack: [] });
    }
    return true;
  }

  /** A scan opened with deferRender and then revealed starts afresh: no history, inspector open. */
  function installRevealedScan() {
    const id = scanId();
    if (id === null) return;
    // Groups that answered before the reveal installed the scan are in the cache.
    setState({
      backStack: [],
      forwardStack: [],
      duplicateGroups: cachedDuplicateGroups(id) ?? null,
      isInspectorOpen: true,
    });
  }

  function selectBrowserNode(node: FileTreeNode) {
    const file = node.isDirectory ? null : node.entry;
    setState({ selectedFolderPath: node.path, ...(file ? { isInspectorOpen: true } : {}) });
    if (file && isPreviewableEntry(file)) effects.openMediaPreview(file);
    else effects.clearMediaPreview();
  }

  function returnToAllDrives() {
    openRequest++;
    latestOpenScanId = null;
    setState({ ...initialBrowserState() });
    effects.clearMediaPreview();
    effects.allDrivesShown();
    effects.setMessage(ALL_DRIVES_TEXT);
  }

  /** The window closed the open scan some other way: forget it without a message. */
  function clear() {
    if (!state.activeScanSummary) return;
    openRequest++;
    latestOpenScanId = null;
    setState({ ...initialBrowserState() });
    effects.clearMediaPreview();
  }

  function setFolderViewMode(mode: FolderViewMode) {
    if (mode === state.folderViewMode) return;
    const node = openedFolderNode(state);
    const index = node ? node.children.findIndex((c) => c.path === state.selectedFolderPath) : -1;
    setState({
      folderViewMode: mode,
      renderLimit: renderLimitForSelection(state.renderLimit, index),
      scrollRequest: index >= 0 && mode !== "list" ? { path: state.selectedFolderPath } : null,
    });
  }

  function growRenderLimit(childCount: number) {
    const limit = grownRenderLimit(state.renderLimit, childCount);
    if (limit !== state.renderLimit) setState({ renderLimit: limit });
  }

  function setMainPanelTab(tab: MainPanelTab) {
    if (tab === state.mainPanelTab) return;
    setState({ mainPanelTab: tab });
    const id = scanId();
    if (tab === "duplicates" && id !== null) effects.duplicatesTabShown(id);
  }

  return {
    getState: () => state,
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    latestOpenScanId: () => latestOpenScanId,
    /** When the folder now shown began to open, once: the view logs its paint. */
    takeFolderOpenStart() {
      const startedAt = folderOpenStartedAt;
      folderOpenStartedAt = null;
      return startedAt;
    },
    openSavedScan,
    loadFolderChildren,
    openBrowserFolder,
    navigateToFolder,
    navigateFolderHistory,
    toggleFolderExpansion,
    revealEntryInBrowser,
    installRevealedScan,
    selectBrowserNode,
    returnToAllDrives,
    clear,
    setFolderViewMode,
    growRenderLimit,
    setMainPanelTab,
    setInspectorOpen: (isInspectorOpen: boolean) => setState({ isInspectorOpen }),
    /** A saved scan's new details: the open summary and the cached one show them. */
    replaceSession(session: CatalogueScanSession) {
      const cached = cachedScanSummary(session.id);
      if (cached) rememberScanSummary(session.id, { ...cached, session });
      const open = state.activeScanSummary;
      if (open?.session.id === session.id) {
        state = { ...state, activeScanSummary: { ...open, session } };
        for (const listener of listeners) listener();
      }
    },
  };
}
