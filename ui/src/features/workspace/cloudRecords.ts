// The records a scan upload sends, built from a scan's entries a run at a time: a first pass
// (`CloudScanTotals`) gathers folder sizes, child counts, the storage breakdown and the file
// duplicate keys; a second pass turns the entries into batches of file and folder records. The
// catalogue keeps no "." entry, so a root record is made up when the entries lack one.
import type { CatalogueDuplicateSummary, PhotoExif, ScanEntry } from "../../native/records";
import { driveNameFromPath } from "../../state/paths";
import { StorageTotals, type StorageCategoryTotal } from "../catalogue/storageCategories";
import type { FolderDuplicateGroup } from "../catalogue/folderGroups";
import { isPreviewableEntry } from "../previews/previewable";

export const METADATA_BATCH_SIZE = 500;
export const DUPLICATE_BATCH_SIZE = 100;
const DUPLICATE_SAMPLE_PATHS = 5;
const ROOT = ".";

export type CloudSourceEntry = Pick<
  ScanEntry,
  | "fileName"
  | "relativePath"
  | "extension"
  | "sizeBytes"
  | "modifiedAt"
  | "isDirectory"
  | "photoExif"
>;

export interface CloudFileRecord {
  childCount?: number;
  extension?: string;
  modifiedAt?: number;
  parentPath?: string;
  driveId: string;
  kind: "folder" | "file";
  name: string;
  path: string;
  pathHash?: string;
  photoExif?: Partial<PhotoExif>;
  scanId: string;
  size: number;
}

export interface FileDuplicateGroup {
  key: string;
  count: number;
  name: string;
  /** The first five paths. */
  paths: string[];
  sizeBytes: number;
  wastedBytes: number;
}

export interface DuplicateGroups {
  folderGroups: FolderDuplicateGroup[];
  groups: FileDuplicateGroup[];
  summary: CatalogueDuplicateSummary;
}

export interface CloudIds {
  driveId: string;
  scanId: string;
}

/** The drive name a cloud copy is given: the root's last segment, "/" and "\" alike. */
export const cloudDriveName = driveNameFromPath;

/** The path above an entry: none for the root, "." for the top level. */
export function cloudParentPath(relativePath: string): string | null {
  if (relativePath === ROOT) return null;
  const slash = relativePath.lastIndexOf("/");
  return slash < 0 ? ROOT : relativePath.slice(0, slash);
}

/** The "." entry put first when a scan's entries have none: named like the native root entry. */
export function cloudRootEntry(rootPath: string): CloudSourceEntry {
  const segments = rootPath.replace(/[/\\]+$/, "").split(/[/\\]/);
  return {
    fileName: segments[segments.length - 1] || rootPath,
    relativePath: ROOT,
    extension: null,
    sizeBytes: 0,
    modifiedAt: null,
    isDirectory: true,
    photoExif: null,
  };
}

function parsedMillis(text: string | null | undefined): number | null {
  if (text == null) return null;
  const ms = Date.parse(text);
  return Number.isNaN(ms) ? null : ms;
}

/** A 64-bit hash of a path over its UTF-16 code units, as 16 lower-case hex digits. */
export function computePathHash(text: string): string {
  let h1 = 0xdeadbeef;
  let h2 = 0x41c6ce57;
  for (let i = 0; i < text.length; i += 1) {
    const c = text.charCodeAt(i);
    h1 = Math.imul(h1 ^ c, 0x9e3779b1);
    h2 = Math.imul(h2 ^ c, 0x5f356495);
  }
  h1 = Math.imul(h1 ^ (h1 >>> 16), 0x85ebca6b) ^ Math.imul(h2 ^ (h2 >>> 13), 0xc2b2ae35);
  h2 = Math.imul(h2 ^ (h2 >>> 16), 0x85ebca6b) ^ Math.imul(h1 ^ (h1 >>> 13), 0xc2b2ae35);
  return hex32(h2) + hex32(h1);
}

// Number.prototype.toString(16) costs more than the hash itself; a table of byte texts does not.
const HEX_BYTES = Array.from({ length: 256 }, (_, byte) => byte.toString(16).padStart(2, "0"));
const hex32 = (h: number) =>
  HEX_BYTES[h >>> 24]! +
  HEX_BYTES[(h >>> 16) & 255]! +
  HEX_BYTES[(h >>> 8) & 255]! +
  HEX_BYTES[h & 255]!;

/** Files alike by size, name and extension (both without case or surrounding blanks) and time. */
export function fileDuplicateKey(entry: CloudSourceEntry): string | null {
  if (entry.isDirectory || !(entry.sizeBytes > 0)) return null;
  const ms = parsedMillis(entry.modifiedAt);
  if (ms === null || ms === 0) return null;
  return JSON.stringify([
    entry.sizeBytes,
    entry.fileName.trim().toLocaleLowerCase(),
    (entry.extension ?? "").trim().toLowerCase(),
    ms,
  ]);
}

/** The first pass over a scan's entries, fed one run after another in result order. */
export class CloudScanTotals {
  hasRoot = false;
  indexedBytes = 0;
  thumbnailCandidateCount = 0;
  /** Every folder's total file bytes, the root's included. */
  readonly folderSizes = new Map<string, number>();
  /** Every folder's number of direct children; the root is not its own child. */
  readonly childCounts = new Map<string, number>();
  private entries = 0;
  private folders = 0;
  private readonly storage = new StorageTotals();
  // A drive holds mostly unique files: a key met once keeps only its file's path.
  private readonly fileKeys = new Map<string, FileDuplicateGroup | string>();

  add(entries: Iterable<CloudSourceEntry>): this {
    for (const entry of entries) {
      const path = entry.relativePath;
      this.entries += 1;
      if (path === ROOT) this.hasRoot = true;
      else {
        const parent = cloudParentPath(path)!;
        this.childCounts.set(parent, (this.childCounts.get(parent) ?? 0) + 1);
      }
      if (entry.isDirectory) {
        this.folders += 1;
        if (!this.childCounts.has(path)) this.childCounts.set(path, 0);
        continue;
      }
      this.indexedBytes += entry.sizeBytes;
      if (isPreviewableEntry(entry)) this.thumbnailCandidateCount += 1;
      this.storage.add(entry);
      if (entry.sizeBytes > 0) this.addFolderBytes(entry);
      const key = fileDuplicateKey(entry);
      if (key !== null) this.addDuplicateKey(key, entry);
    }
    return this;
  }

  /** The entry count, with the made-up root when the entries have none. */
  get entryCount(): number {
    return this.entries + (this.hasRoot ? 0 : 1);
  }

  get folderCount(): number {
    return this.folders + (this.hasRoot ? 0 : 1);
  }

  get fileCount(): number {
    return this.entries - this.folders;
  }

  /** Bytes per storage category, largest first (ties keep first-seen order); none for 0 bytes. */
  storageBreakdown(): StorageCategoryTotal[] {
    return this.storage.categories();
  }

  /** The file groups found here with the folder groups computed elsewhere, and their totals. */
  duplicateGroups(folderGroups: readonly FolderDuplicateGroup[] = []): DuplicateGroups {
    const groups: FileDuplicateGroup[] = [];
    for (const tally of this.fileKeys.values()) {
      if (typeof tally === "string") continue;
      groups.push({ ...tally, wastedBytes: (tally.count - 1) * tally.sizeBytes });
    }
    groups.sort((a, b) => b.wastedBytes - a.wastedBytes);
    const sum = <T>(list: readonly T[], value: (item: T) => number) =>
      list.reduce((total, item) => total + value(item), 0);
    return {
      folderGroups: [...folderGroups],
      groups,
      summary: {
        duplicateBytes: sum(groups, (group) => group.count * group.sizeBytes),
        duplicateFileCount: sum(groups, (group) => group.count),
        duplicateFolderCount: sum(folderGroups, (group) => group.count),
        duplicateFolderGroupCount: folderGroups.length,
        duplicateFolderWastedBytes: sum(folderGroups, (group) => group.wastedBytes),
        duplicateGroupCount: groups.length,
        duplicateWastedBytes: sum(groups, (group) => group.wastedBytes),
      },
    };
  }

  private addFolderBytes(entry: CloudSourceEntry) {
    for (let parent = cloudParentPath(entry.relativePath); parent !== null;) {
      this.folderSizes.set(parent, (this.folderSizes.get(parent) ?? 0) + entry.sizeBytes);
      parent = parent === ROOT ? null : cloudParentPath(parent);
    }
  }

  private addDuplicateKey(key: string, entry: CloudSourceEntry) {
    const tally = this.fileKeys.get(key);
    if (tally === undefined) {
      this.fileKeys.set(key, entry.relativePath);
    } else if (typeof tally === "string") {
      this.fileKeys.set(key, {
        key,
        count: 2,
        name: tally.slice(tally.lastIndexOf("/") + 1),
        paths: [tally, entry.relativePath],
        sizeBytes: entry.sizeBytes,
        wastedBytes: 0,
      });
    } else {
      tally.count += 1;
      if (tally.paths.length < DUPLICATE_SAMPLE_PATHS) tally.paths.push(entry.relativePath);
    }
  }
}

export const folderTotalSizes = (entries: Iterable<CloudSourceEntry>) =>
  new CloudScanTotals().add(entries).folderSizes;

export const folderChildCounts = (entries: Iterable<CloudSourceEntry>) =>
  new CloudScanTotals().add(entries).childCounts;

export const cloudStorageBreakdown = (entries: Iterable<CloudSourceEntry>) =>
  new CloudScanTotals().add(entries).storageBreakdown();

export const computeDuplicateGroups = (
  entries: Iterable<CloudSourceEntry>,
  folderGroups: readonly FolderDuplicateGroup[] = [],
) => new CloudScanTotals().add(entries).duplicateGroups(folderGroups);

function definedExif(exif: PhotoExif | null): Partial<PhotoExif> | null {
  if (!exif) return null;
  const kept = Object.fromEntries(Object.entries(exif).filter(([, value]) => value != null));
  return Object.keys(kept).length > 0 ? (kept as Partial<PhotoExif>) : null;
}

/** One element of files:addBatch: fields without a value are left out. */
export function cloudFileRecord(
  entry: CloudSourceEntry,
  ids: CloudIds,
  totals: Pick<CloudScanTotals, "folderSizes" | "childCounts">,
): CloudFileRecord {
  const path = entry.relativePath;
  const record: CloudFileRecord = {
    driveId: ids.driveId,
    kind: entry.isDirectory ? "folder" : "file",
    name: entry.fileName,
    path,
    scanId: ids.scanId,
    size: entry.isDirectory ? (totals.folderSizes.get(path) ?? entry.sizeBytes) : entry.sizeBytes,
  };
  if (entry.isDirectory) record.childCount = totals.childCounts.get(path) ?? 0;
  if (entry.extension != null) record.extension = entry.extension;
  const ms = parsedMillis(entry.modifiedAt);
  if (ms !== null) record.modifiedAt = ms;
  const parent = cloudParentPath(path);
  if (parent !== null) record.parentPath = parent;
  if (!entry.isDirectory) record.pathHash = computePathHash(path);
  const exif = definedExif(entry.photoExif);
  if (exif) record.photoExif = exif;
  return record;
}

/**
 * The second pass: the entries' records in batches of `size`, in result order, the made-up
 * root first when the first pass met none. A run is read only when the batch needs it.
 */
export async function* cloudRecordBatches(
  runs: AsyncIterable<readonly CloudSourceEntry[]> | Iterable<readonly CloudSourceEntry[]>,
  context: CloudIds & { rootPath: string; totals: CloudScanTotals },
  size = METADATA_BATCH_SIZE,
): AsyncGenerator<CloudFileRecord[]> {
  const { totals } = context;
  let batch: CloudFileRecord[] = [];
  if (!totals.hasRoot)
    batch.push(cloudFileRecord(cloudRootEntry(context.rootPath), context, totals));
  for await (const run of runs) {
    for (const entry of run) {
      batch.push(cloudFileRecord(entry, context, totals));
      if (batch.length === size) {
        yield batch;
        batch = [];
      }
    }
  }
  if (batch.length > 0) yield batch;
}

export interface DuplicateGroupRecord {
  count: number;
  groupKey: string;
  name: string;
  paths: string[];
  sizeBytes: number;
  wastedBytes: number;
}

export interface DuplicateFolderGroupRecord extends DuplicateGroupRecord {
  fileCount: number;
}

export function fileGroupRecord(group: FileDuplicateGroup): DuplicateGroupRecord {
  const { key, count, name, paths, sizeBytes, wastedBytes } = group;
  return { count, groupKey: key, name, paths, sizeBytes, wastedBytes };
}

export function folderGroupRecord(group: FolderDuplicateGroup): DuplicateFolderGroupRecord {
  return { ...fileGroupRecord(group), fileCount: group.fileCount };
}

/** A list in runs of `size`, the last one shorter. */
export function inBatches<T>(list: readonly T[], size: number): T[][] {
  const batches: T[][] = [];
  for (let start = 0; start < list.length; start += size) {
    batches.push(list.slice(start, start + size));
  }
  return batches;
}
