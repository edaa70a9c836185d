// The interface's own IndexedDB store beside the native catalogue: scan summaries, cached full
// results (read and deleted here, never written) and duplicate review marks. Every operation
// opens the database, runs one transaction and closes it, so the three windows never hold a
// connection that would block another's upgrade.
import {
  clearCatalogueScans,
  deleteCatalogueScan,
  updateCatalogueScanSyncStatus,
} from "../native/commands";
import type { CatalogueScanSession, ScanResult } from "../native/records";
import { afterDeletions } from "./catalogueWrites";

export const SCAN_STORE_NAME = "vorlan-scanner";
export const SCAN_STORE_VERSION = 2;
export const SESSIONS_STORE = "sessions";
export const RESULTS_STORE = "results";
export const DUPLICATE_CLEANUP_STORE = "duplicateCleanup";
const ALL_STORES = [SESSIONS_STORE, RESULTS_STORE, DUPLICATE_CLEANUP_STORE];

/** The interface's summary of a saved scan; the cloud fields appear after a sync-status change. */
export type StoredScanSession = Pick<
  CatalogueScanSession,
  | "id"
  | "rootPath"
  | "scannedAt"
  | "savedAt"
  | "entries"
  | "files"
  | "folders"
  | "previewEntries"
  | "skippedEntries"
  | "errors"
  | "totalBytes"
  | "availableBytes"
  | "syncStatus"
> &
  Partial<Pick<CatalogueScanSession, "cloudDriveId" | "cloudScanId" | "cloudSyncedAt">>;

export type DuplicateMarkStatus = "queued_cleanup" | "dealt_with" | "ignored" | "confirmed_removed";

export interface DuplicateMark {
  status: DuplicateMarkStatus;
  updatedAt: string;
}

export interface DuplicateCleanupRecord {
  id: string;
  items: Record<string, DuplicateMark>;
  updatedAt: string;
}

// Roots spelled with another letter case or a trailing separator are the same drive.
export function compareRoot(rootPath: string): string {
  return rootPath.replace(/[/\\]+$/, "").toLowerCase();
}

function request<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

function openScanStore(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const open = indexedDB.open(SCAN_STORE_NAME, SCAN_STORE_VERSION);
    open.onupgradeneeded = () => {
      const db = open.result;
      for (const name of ALL_STORES) {
        if (!db.objectStoreNames.contains(name)) db.createObjectStore(name, { keyPath: "id" });
      }
    };
    open.onsuccess = () => resolve(open.result);
    open.onerror = () => reject(open.error);
  });
}

// Runs `work` in one transaction and settles once the transaction has completed, with the
// store's error when a request or the transaction fails.
async function inTransaction<T>(
  stores: string[],
  mode: IDBTransactionMode,
  work: (tx: IDBTransaction) => Promise<T>,
): Promise<T> {
  const db = await openScanStore();
  try {
    const tx = db.transaction(stores, mode);
    const done = new Promise<void>((resolve, reject) => {
      tx.oncomplete = () => resolve();
      tx.onerror = () => reject(tx.error);
      tx.onabort = () => reject(tx.error ?? new Error("The scan store transaction was aborted."));
    });
    let value: T;
    try {
      value = await work(tx);
    } catch (error) {
      done.catch(() => {});
      try {
        tx.abort();
      } catch {
        // Already finished.
      }
      throw error;
    }
    await done;
    return value;
  } finally {
    db.close();
  }
}

/** Sets a scan's sync status: the catalogue first, then the store's summary when one exists. */
export async function updateLocalScanSyncStatus(args: {
  scanId: string;
  syncStatus: string;
  cloudDriveId?: string | null;
  cloudScanId?: string | null;
  cloudSyncedAt?: string | null;
}): Promise<void> {
  await afterDeletions();
  await updateCatalogueScanSyncStatus(args);
  const { scanId, syncStatus } = args;
  await inTransaction([SESSIONS_STORE], "readwrite", async (tx) => {
    const sessions = tx.objectStore(SESSIONS_STORE);
    const record = await request<StoredScanSession | undefined>(sessions.get(scanId));
    if (!record) return;
    const field = (name: "cloudDriveId" | "cloudScanId" | "cloudSyncedAt") => {
      const given = args[name];
      if (given !== undefined) return given;
      return syncStatus === "synced" ? (record[name] ?? null) : null;
    };
    await request(
      sessions.put({
        ...record,
        syncStatus,
        cloudDriveId: field("cloudDriveId"),
        cloudScanId: field("cloudScanId"),
        cloudSyncedAt: field("cloudSyncedAt"),
      }),
    );
  });
}

/**
 * A scan left "syncing" by an ended process is "interrupted"; one whose upload another window
 * holds (`claimed`) stays "syncing". Gives the same list when none changed.
 */
export async function markInterruptedCloudSyncs(
  savedScans: CatalogueScanSession[],
  claimed: ReadonlySet<string> = new Set(),
): Promise<CatalogueScanSession[]> {
  const interrupted = (scan: CatalogueScanSession) =>
    scan.syncStatus === "syncing" && !claimed.has(scan.id);
  const syncing = savedScans.filter(interrupted);
  if (syncing.length === 0) return savedScans;
  for (const scan of syncing) {
    await updateLocalScanSyncStatus({ scanId: scan.id, syncStatus: "interrupted" });
  }
  return savedScans.map((scan) =>
    interrupted(scan) ? { ...scan, syncStatus: "interrupted" } : scan,
  );
}

export async function readLocalScanResult(scanId: string): Promise<ScanResult | null> {
  return inTransaction([RESULTS_STORE], "readonly", async (tx) => {
    const record = await request<{ id: string; result: ScanResult } | undefined>(
      tx.objectStore(RESULTS_STORE).get(scanId),
    );
    return record?.result ?? null;
  });
}

const EPOCH = new Date(0).toISOString();

export async function readDuplicateMarks(scanId: string): Promise<DuplicateCleanupRecord> {
  return inTransaction([DUPLICATE_CLEANUP_STORE], "readonly", async (tx) => {
    const record = await request<DuplicateCleanupRecord | undefined>(
      tx.objectStore(DUPLICATE_CLEANUP_STORE).get(scanId),
    );
    return record ?? { id: scanId, items: {}, updatedAt: EPOCH };
  });
}

/** Sets one mark, or removes it when no status is given; a record left empty is deleted. */
export async function setDuplicateMark(
  scanId: string,
  itemKey: string,
  status: DuplicateMarkStatus | null,
): Promise<DuplicateCleanupRecord | null> {
  return inTransaction([DUPLICATE_CLEANUP_STORE], "readwrite", async (tx) => {
    const store = tx.objectStore(DUPLICATE_CLEANUP_STORE);
    const stored = await request<DuplicateCleanupRecord | undefined>(store.get(scanId));
    const now = new Date().toISOString();
    const items = { ...(stored?.items ?? {}) };
    if (status) items[itemKey] = { status, updatedAt: now };
    else delete items[itemKey];
    if (Object.keys(items).length === 0) {
      await request(store.delete(scanId));
      return null;
    }
    const record = { id: scanId, items, updatedAt: now };
    await request(store.put(record));
    return record;
  });
}

/**
 * Deletes a drive's scans: the given catalogue scans and every stored summary with the same
 * compared root as the given root (or the scan's stored root), from all three stores, then each
 * from the catalogue once.
 */
export async function deleteLocalScan(
  scanId: string,
  rootPath?: string | null,
  catalogueIds: readonly string[] = [],
): Promise<void> {
  const ids = await inTransaction(ALL_STORES, "readwrite", async (tx) => {
    const sessions = tx.objectStore(SESSIONS_STORE);
    const collected = new Set([scanId, ...catalogueIds]);
    const own = await request<StoredScanSession | undefined>(sessions.get(scanId));
    const root = rootPath ?? own?.rootPath;
    if (root !== undefined) {
      const compared = compareRoot(root);
      const all = await request<StoredScanSession[]>(sessions.getAll());
      for (const record of all) {
        if (compareRoot(record.rootPath) === compared) collected.add(record.id);
      }
    }
    for (const id of collected) {
      for (const name of ALL_STORES) await request(tx.objectStore(name).delete(id));
    }
    return [...collected];
  });
  for (const id of ids) await deleteCatalogueScan({ scanId: id });
}

/** Clears the catalogue (with its thumbnail cache), then the three stores. */
export async function clearLocalScanStore(): Promise<void> {
  await clearCatalogueScans();
  await inTransaction(ALL_STORES, "readwrite", async (tx) => {
    for (const name of ALL_STORES) await request(tx.objectStore(name).clear());
  });
}

/** The scans of an earlier interface kept only in the store: summaries of more than one entry. */
export async function countLegacyLocalScans(): Promise<number> {
  return inTransaction([SESSIONS_STORE], "readonly", async (tx) => {
    const all = await request<StoredScanSession[]>(tx.objectStore(SESSIONS_STORE).getAll());
    return all.filter((record) => record.entries > 1).length;
  });
}

/**
 * Stores a freshly imported scan's summary and retires every other scan of the same compared
 * root, from the catalogue's list (most recently saved first) and then those only the store
 * knows: their "ignored" duplicate marks pass to the new scan (a later one overwrites an earlier
 * mark of the same key) and their records leave all three stores. Answers the ids of the
 * retired scans the catalogue knows, for the thumbnail takeover and their deletion.
 */
export async function saveScanSummary(
  summary: StoredScanSession,
  catalogueScans: readonly { id: string; rootPath: string }[],
): Promise<string[]> {
  return inTransaction(ALL_STORES, "readwrite", async (tx) => {
    const sessions = tx.objectStore(SESSIONS_STORE);
    const marks = tx.objectStore(DUPLICATE_CLEANUP_STORE);
    const stored = await request<StoredScanSession[]>(sessions.getAll());
    const catalogueIds = new Set(catalogueScans.map((scan) => scan.id));
    const candidates = [
      ...catalogueScans.map((scan) => ({ ...scan, inCatalogue: true })),
      ...stored
        .filter((record) => !catalogueIds.has(record.id))
        .map((record) => ({ id: record.id, rootPath: record.rootPath, inCatalogue: false })),
    ];
    const root = compareRoot(summary.rootPath);
    const carried: Record<string, DuplicateMark> = {};
    const superseded: string[] = [];
    for (const scan of candidates) {
      if (scan.id === summary.id || compareRoot(scan.rootPath) !== root) continue;
      const record = await request<DuplicateCleanupRecord | undefined>(marks.get(scan.id));
      for (const [key, mark] of Object.entries(record?.items ?? {})) {
        if (mark.status === "ignored") carried[key] = mark;
      }
      for (const name of ALL_STORES) await request(tx.objectStore(name).delete(scan.id));
      if (scan.inCatalogue) superseded.push(scan.id);
    }
    await request(sessions.put(summary));
    await request(tx.objectStore(RESULTS_STORE).delete(summary.id));
    await request(marks.delete(summary.id));
    if (Object.keys(carried).length > 0) {
      const record: DuplicateCleanupRecord = {
        id: summary.id,
        items: carried,
        updatedAt: new Date().toISOString(),
      };
      await request(marks.put(record));
    }
    return superseded;
  });
}

/**
 * Retires the scans a pulled scan replaced in the catalogue: their records leave all three
 * stores, and `mergeMarks` makes the pulled scan's duplicate marks from its own and theirs.
 */
export async function retireReplacedScans(
  scanId: string,
  replacedIds: readonly string[],
  mergeMarks: (
    own: Record<string, DuplicateMark> | undefined,
    replaced: (Record<string, DuplicateMark> | undefined)[],
  ) => Record<string, DuplicateMark>,
): Promise<void> {
  if (replacedIds.length === 0) return;
  await inTransaction(ALL_STORES, "readwrite", async (tx) => {
    const marks = tx.objectStore(DUPLICATE_CLEANUP_STORE);
    const own = await request<DuplicateCleanupRecord | undefined>(marks.get(scanId));
    const replaced: (Record<string, DuplicateMark> | undefined)[] = [];
    for (const id of replacedIds) {
      replaced.push((await request<DuplicateCleanupRecord | undefined>(marks.get(id)))?.items);
      for (const name of ALL_STORES) await request(tx.objectStore(name).delete(id));
    }
    const items = mergeMarks(own?.items, replaced);
    if (Object.keys(items).length === 0) return;
    const record: DuplicateCleanupRecord = {
      id: scanId,
      items,
      updatedAt: new Date().toISOString(),
    };
    await request(marks.put(record));
  });
}
