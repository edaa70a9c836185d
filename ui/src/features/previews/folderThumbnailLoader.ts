// Pictures for the opened folder's media files, asked of the native side in growing windows:
// the 180 px display copies first, then the cached primaries, then workspace downloads, and
// last, on a connected drive with no preview job for the scan, generation one entry at a time.
// Every change of the window starts a pass and makes the previous one stale; a pass skips keys
// another pass holds and releases its own however it ends. A stale pass hands the keys it left
// unanswered to a follow-up pass of the current window, since the passes that skipped them
// will not come back to them.
import type {
  CatalogueEntry,
  CatalogueScanSummary,
  ScanThumbnail,
  ScanThumbnailBatchItem,
} from "../../native/records";
import { logPerf } from "../../ui/perf";
import {
  folderWorkKey,
  pictureFromThumbnail,
  thumbnailKey,
  type Picture,
  type ThumbnailMaps,
} from "./thumbnailMaps";
import type { WorkspaceDownloads } from "./workspaceThumbnails";

export const FIRST_WINDOW = 36;
export const WINDOW_STEP = 96;
export const WINDOW_STEP_MS = 250;
export const CHUNK_SIZE = 8;
export const REPAIR_DELAY_MS = 500;
export const REPAIR_CHUNK_SIZE = 24;

interface ScanPaths {
  scanId: string;
  relativePaths: string[];
}

export interface FolderThumbnailCommands {
  getLocalDisplayThumbnails(args: ScanPaths): Promise<ScanThumbnailBatchItem[]>;
  getLocalThumbnails(args: ScanPaths): Promise<ScanThumbnailBatchItem[]>;
  repairLocalDisplayThumbnails(args: ScanPaths): Promise<ScanThumbnailBatchItem[]>;
  getOrGenerateLocalThumbnail(args: {
    scanId: string;
    rootPath: string;
    relativePath: string;
  }): Promise<ScanThumbnail | null>;
  downloadWorkspaceThumbnails(
    scanId: string,
    entries: readonly CatalogueEntry[],
    gatewayBaseUrl: string,
  ): Promise<WorkspaceDownloads>;
}

/** What the browser shows now. */
export interface FolderThumbnailView {
  summary: CatalogueScanSummary | null;
  /** The scan of the running preview job, and its phase. */
  jobScanId: string | null;
  jobPhase: string | null;
  /** The previewable entries among the rendered children, in their order. */
  entries: readonly CatalogueEntry[];
  folderPath: string;
  /** Whether the scan's root is on a mounted drive or this machine. */
  isConnected: boolean;
  gatewayBaseUrl: string;
}

/** One chunk's findings, keyed by relative path; null when the pass went stale. */
export interface ChunkOutcome {
  pictures: Map<string, Picture>;
  misses: string[];
  cloudFailures: string[];
}

export interface ChunkContext {
  scanId: string;
  rootPath: string;
  gatewayBaseUrl: string;
  canGenerate: boolean;
  isCurrent(): boolean;
  commands: FolderThumbnailCommands;
}

export async function loadFolderThumbnailChunk(
  entries: readonly CatalogueEntry[],
  context: ChunkContext,
): Promise<ChunkOutcome | null> {
  const { scanId, commands, isCurrent } = context;
  const outcome: ChunkOutcome = { pictures: new Map(), misses: [], cloudFailures: [] };
  const rest = () => entries.filter((entry) => !outcome.pictures.has(entry.relativePath));
  const take = (items: ScanThumbnailBatchItem[]) => {
    for (const item of items) {
      outcome.pictures.set(item.relativePath, pictureFromThumbnail(item.thumbnail));
    }
  };
  const paths = (list: readonly CatalogueEntry[]) => list.map((entry) => entry.relativePath);

  take(await commands.getLocalDisplayThumbnails({ scanId, relativePaths: paths(entries) }));
  if (!isCurrent()) return null;
  const left = rest();
  if (left.length > 0) {
    take(await commands.getLocalThumbnails({ scanId, relativePaths: paths(left) }));
    if (!isCurrent()) return null;
  }
  const inWorkspace = rest().filter((entry) => entry.thumbnailR2Key);
  if (inWorkspace.length > 0) {
    const downloads = await commands.downloadWorkspaceThumbnails(
      scanId,
      inWorkspace,
      context.gatewayBaseUrl,
    );
    take(downloads.loaded.map(([relativePath, thumbnail]) => ({ relativePath, thumbnail })));
    outcome.cloudFailures.push(...downloads.failed);
    if (!isCurrent()) return null;
  }
  if (!context.canGenerate) return outcome;
  // Generation holds every other command while it runs: check before each entry.
  for (const entry of rest()) {
    if (!isCurrent()) return null;
    try {
      const thumbnail = await commands.getOrGenerateLocalThumbnail({
        scanId,
        rootPath: context.rootPath,
        relativePath: entry.relativePath,
      });
      if (thumbnail) outcome.pictures.set(entry.relativePath, pictureFromThumbnail(thumbnail));
      else outcome.misses.push(entry.relativePath);
    } catch (error) {
      console.warn(`Could not load local thumbnail for ${entry.relativePath}`, error);
      outcome.misses.push(entry.relativePath);
    }
  }
  return outcome;
}

function chunks<T>(items: readonly T[], size: number): T[][] {
  const out: T[][] = [];
  for (let start = 0; start < items.length; start += size) {
    out.push(items.slice(start, start + size));
  }
  return out;
}

export type FolderThumbnailLoader = ReturnType<typeof createFolderThumbnailLoader>;

export function createFolderThumbnailLoader(
  maps: ThumbnailMaps,
  commands: FolderThumbnailCommands,
) {
  let view: FolderThumbnailView | null = null;
  let windowSize = FIRST_WINDOW;
  // The scan and folder the window belongs to, and the folder whose work is current.
  let windowOwner = "";
  let workKey: string | null = null;
  let pass = 0;
  let passSignature = "";
  let growSignature = "";
  let growTimer: ReturnType<typeof setTimeout> | null = null;
  let repair = 0;
  let repairSignature = "";
  let repairTimer: ReturnType<typeof setTimeout> | null = null;

  const scanIdOf = (v: FolderThumbnailView | null) => v?.summary?.session.id ?? null;
  const keyOf = (scanId: string, entry: CatalogueEntry) => thumbnailKey(scanId, entry.relativePath);

  function visibleThumbnailEntries(): readonly CatalogueEntry[] {
    if (!view || scanIdOf(view) === null) return [];
    return view.entries.slice(0, windowSize);
  }

  function markFolderThumbnailWork(scanId: string, folderPath: string) {
    workKey = folderWorkKey(scanId, folderPath);
  }

  function update(next: FolderThumbnailView | null) {
    const scanId = scanIdOf(next);
    const owner = scanId === null || !next ? "" : folderWorkKey(scanId, next.folderPath);
    if (owner !== windowOwner) {
      windowOwner = owner;
      windowSize = FIRST_WINDOW;
      workKey = owner || null;
    }
    view = next;
    settle();
  }

  function settle() {
    const scanId = scanIdOf(view);
    const windowEntries = visibleThumbnailEntries();
    const windowPaths = windowEntries.map((entry) => entry.relativePath).join("\0");
    const total = view && scanId !== null ? view.entries.length : 0;

    const grow = `${windowOwner}\0${windowSize}\0${total}`;
    if (grow !== growSignature) {
      growSignature = grow;
      if (growTimer !== null) clearTimeout(growTimer);
      growTimer = null;
      if (windowEntries.length < total) {
        growTimer = setTimeout(() => {
          growTimer = null;
          windowSize = Math.min(windowSize + WINDOW_STEP, view?.entries.length ?? 0);
          settle();
        }, WINDOW_STEP_MS);
      }
    }

    const hydrate = view
      ? [windowPaths, scanId, view.jobScanId, view.gatewayBaseUrl, view.isConnected].join("\n")
      : "";
    if (hydrate !== passSignature) {
      passSignature = hydrate;
      pass += 1;
      if (view && scanId !== null) void runPass(pass, view, scanId);
    }

    const repairs = view
      ? [windowPaths, scanId, view.jobScanId, view.jobPhase, view.folderPath].join("\n")
      : "";
    if (repairs !== repairSignature) {
      repairSignature = repairs;
      repair += 1;
      if (repairTimer !== null) clearTimeout(repairTimer);
      repairTimer = null;
      if (view && scanId !== null && view.jobScanId !== scanId) {
        const number = repair;
        repairTimer = setTimeout(() => {
          repairTimer = null;
          void runRepair(number, scanId);
        }, REPAIR_DELAY_MS);
      }
    }
  }

  // `only`: the keys a stale pass let go unanswered; a follow-up pass asks just those.
  async function runPass(
    number: number,
    started: FolderThumbnailView,
    scanId: string,
    only?: ReadonlySet<string>,
  ) {
    const startedFor = workKey;
    const isCurrent = () => number === pass && workKey === startedFor;
    const windowEntries = visibleThumbnailEntries();
    const candidates = windowEntries.filter((entry) => {
      const key = keyOf(scanId, entry);
      return (
        (only === undefined || only.has(key)) &&
        !maps.localThumbnailUrls.has(key) &&
        !maps.localThumbnailMisses.has(key) &&
        !maps.cloudThumbnailFailures.has(key) &&
        !maps.isInFlight(key)
      );
    });
    if (candidates.length === 0) return;
    const held = maps.takeInFlight(candidates.map((entry) => keyOf(scanId, entry)));
    const startedAt = performance.now();
    const context: ChunkContext = {
      scanId,
      rootPath: started.summary!.session.rootPath,
      gatewayBaseUrl: started.gatewayBaseUrl,
      canGenerate: started.jobScanId !== scanId && started.isConnected,
      isCurrent,
      commands,
    };
    const unanswered = new Set(held);
    try {
      for (const chunk of chunks(candidates, CHUNK_SIZE)) {
        if (!isCurrent()) return;
        const outcome = await loadFolderThumbnailChunk(chunk, context);
        if (!outcome) return;
        const key = (path: string) => thumbnailKey(scanId, path);
        maps.apply({
          pictures: [...outcome.pictures].map(([path, picture]) => [key(path), picture] as const),
          misses: outcome.misses.map(key),
          cloudFailures: outcome.cloudFailures.map(key),
        });
        for (const entry of chunk) unanswered.delete(keyOf(scanId, entry));
      }
      logPerf(
        "Hydrate visible folder thumbnails",
        startedAt,
        `${candidates.length} requested from ${windowEntries.length} visible`,
      );
    } catch (error) {
      // Unmarked: the next pass asks these entries again.
      console.warn("Could not load folder thumbnails", error);
    } finally {
      maps.releaseInFlight(held);
      // The current passes skipped these keys while this one held them, and no change may come
      // to start another: ask them now for the window as it is.
      if (!isCurrent() && unanswered.size > 0) askAgain(unanswered);
    }
  }

  // Not while the folder's work has moved on before its view: the next view starts its own.
  function askAgain(keys: ReadonlySet<string>) {
    const scanId = scanIdOf(view);
    if (view && scanId !== null && workKey === windowOwner) void runPass(pass, view, scanId, keys);
  }

  async function runRepair(number: number, scanId: string) {
    const missing = visibleThumbnailEntries().filter((entry) => {
      const key = keyOf(scanId, entry);
      return !maps.localThumbnailUrls.has(key) && !maps.isInFlight(key);
    });
    for (const chunk of chunks(missing, REPAIR_CHUNK_SIZE)) {
      if (number !== repair) return;
      let items: ScanThumbnailBatchItem[];
      try {
        items = await commands.repairLocalDisplayThumbnails({
          scanId,
          relativePaths: chunk.map((entry) => entry.relativePath),
        });
      } catch (error) {
        console.warn("Could not repair folder display thumbnails", error);
        return;
      }
      // How many pictures only the repair pass found, for the benchmark.
      performance.mark("tolvane-thumbnail-repair", {
        detail: { asked: chunk.length, answered: items.length },
      });
      maps.apply({
        pictures: items.map(
          (item) =>
            [
              thumbnailKey(scanId, item.relativePath),
              pictureFromThumbnail(item.thumbnail),
            ] as const,
        ),
      });
    }
  }

  return {
    update,
    markFolderThumbnailWork,
    visibleThumbnailEntries,
    /** Stops the timers; a running pass goes stale. */
    stop: () => update(null),
  };
}
