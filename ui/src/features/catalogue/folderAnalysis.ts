// Groups of duplicate folders on one drive: folders whose non-empty files match by path below
// the folder, size, extension and modification time, whatever the folders are called. A drive
// holds a million entries, so the analysis is fed batches of entries read from a result's text
// (never parsed whole), hashes each folder as soon as the sorted walk has left it, dropping its
// signatures, and gives way between slices of at most SLICE_MS where it shares a thread.
import type { ScanEntry } from "../../native/records";

export interface FolderDuplicateGroup {
  key: string;
  name: string;
  count: number;
  fileCount: number;
  sizeBytes: number;
  wastedBytes: number;
  /** The first five folders of the group. */
  paths: string[];
}

export type FolderGroupEntry = Pick<
  ScanEntry,
  "relativePath" | "sizeBytes" | "extension" | "modifiedAt" | "isDirectory"
>;

const SLICE_MS = 40;
const READ_BATCH = 1000;
const GROUP_PATH_LIMIT = 5;

/** A djb2-style hash over UTF-16 code units, unsigned, in base 36. */
export function folderSignatureHash(text: string): string {
  return (hashParts(5381, text) >>> 0).toString(36);
}

function hashParts(h: number, text: string): number {
  for (let i = 0; i < text.length; i += 1) h = Math.imul(h, 33) ^ text.charCodeAt(i);
  return h;
}

function modifiedMillis(modifiedAt: string | null | undefined): number | null {
  if (modifiedAt == null) return null;
  const ms = Date.parse(modifiedAt);
  return Number.isNaN(ms) ? null : ms;
}

// JSON.stringify's form of a text, hashed without building it.
function hashJsonText(h: number, text: string): number {
  h = Math.imul(h, 33) ^ 0x22;
  for (let i = 0; i < text.length; i += 1) {
    const c = text.charCodeAt(i);
    if (c === 0x22 || c === 0x5c) {
      h = Math.imul(Math.imul(h, 33) ^ 0x5c, 33) ^ c;
    } else if (c >= 0x20 && (c < 0xd800 || c > 0xdfff)) {
      h = Math.imul(h, 33) ^ c;
    } else if (c >= 0xd800 && c <= 0xdbff && isLow(text.charCodeAt(i + 1))) {
      h = Math.imul(Math.imul(h, 33) ^ c, 33) ^ text.charCodeAt(i + 1);
      i += 1;
    } else {
      h = hashParts(h, JSON.stringify(text[i]).slice(1, -1));
    }
  }
  return Math.imul(h, 33) ^ 0x22;
}

const isLow = (c: number) => c >= 0xdc00 && c <= 0xdfff;

export type Yield = () => Promise<boolean>;
const SORT_RUN = 4096;
const byCodeUnits = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

// A merge sort in runs, giving way between runs: one folder can hold most of a drive.
async function sortInSlices(items: string[], yieldLate: Yield): Promise<string[] | null> {
  let runs: string[][] = [];
  for (let start = 0; start < items.length; start += SORT_RUN) {
    runs.push(items.slice(start, start + SORT_RUN).sort(byCodeUnits));
    if (await yieldLate()) return null;
  }
  while (runs.length > 1) {
    const merged: string[][] = [];
    for (let r = 0; r < runs.length; r += 2) {
      const a = runs[r]!;
      const b = runs[r + 1];
      if (!b) {
        merged.push(a);
        continue;
      }
      const out = new Array<string>(a.length + b.length);
      let i = 0;
      let j = 0;
      for (let k = 0; k < out.length; k += 1) {
        out[k] = j >= b.length || (i < a.length && a[i]! <= b[j]!) ? a[i++]! : b[j++]!;
        if ((k & 0x3fff) === 0x3fff && (await yieldLate())) return null;
      }
      merged.push(out);
    }
    runs = merged;
  }
  return runs[0] ?? [];
}

// The key of a folder: its signatures sorted and written as one JSON list of texts, hashed part
// by part so the list's text is never built. Null: abandoned.
async function folderKey(signatures: string[], yieldLate: Yield): Promise<string | null> {
  const sorted =
    signatures.length <= SORT_RUN
      ? signatures.sort(byCodeUnits)
      : await sortInSlices(signatures, yieldLate);
  if (!sorted) return null;
  let h = hashParts(5381, "[");
  for (let index = 0; index < sorted.length; index += 1) {
    if (index > 0) h = hashParts(h, ",");
    h = hashJsonText(h, sorted[index]!);
    if ((index & 0x3fff) === 0x3fff && (await yieldLate())) return null;
  }
  return `folder:${(hashParts(h, "]") >>> 0).toString(36)}`;
}

interface FolderTally {
  path: string;
  fileCount: number;
  sizeBytes: number;
  signatures: string[] | null;
  key: string | null;
}

/** The folder tallies in the order they were first met. */
class FolderTallies {
  readonly inOrder: FolderTally[] = [];
  private readonly byPath = new Map<string, FolderTally>();
  // The folders holding the last file, outermost first. With `hashEarly`, a folder the walk has
  // left is hashed at once: complete as long as the entries come sorted by path, which a folder
  // met again after that disproves.
  private open: FolderTally[] = [];
  private left: FolderTally[] = [];
  outOfOrder = false;

  constructor(private readonly hashEarly: boolean) {}

  add(entry: FolderGroupEntry) {
    if (entry.isDirectory || entry.sizeBytes === 0) return;
    const path = entry.relativePath;
    let slash = path.indexOf("/");
    if (slash < 0) return;
    const extension = (entry.extension ?? "").trim().toLowerCase();
    const ms = modifiedMillis(entry.modifiedAt);
    // The signature's JSON text after the path: size, extension, time.
    const rest = `,${entry.sizeBytes},${JSON.stringify(extension)},${ms === null ? "null" : ms}]`;
    let depth = 0;
    for (; slash >= 0; depth += 1, slash = path.indexOf("/", slash + 1)) {
      const folderPath = path.slice(0, slash);
      let tally = this.open[depth];
      if (!tally || tally.path !== folderPath) {
        this.leave(depth);
        tally = this.byPath.get(folderPath);
        if (!tally) {
          tally = { path: folderPath, fileCount: 0, sizeBytes: 0, signatures: [], key: null };
          this.byPath.set(folderPath, tally);
          this.inOrder.push(tally);
        } else if (tally.key !== null) {
          this.outOfOrder = true;
          return;
        }
        this.open[depth] = tally;
      }
      tally.fileCount += 1;
      tally.sizeBytes += entry.sizeBytes;
      const below = path
        .slice(slash + 1)
        .trim()
        .toLowerCase();
      tally.signatures!.push(`[${JSON.stringify(below)}${rest}`);
    }
    this.leave(depth);
  }

  /** Leaves the open folders from `depth` down: with `hashEarly` they wait to be hashed. */
  leave(depth: number) {
    if (this.hashEarly) {
      for (const tally of this.open.slice(depth)) {
        tally.key = LEFT;
        this.left.push(tally);
      }
    }
    this.open.length = Math.min(this.open.length, depth);
  }

  /** Hashes the folders left so far; false when abandoned. */
  async hashLeft(yieldLate: Yield): Promise<boolean> {
    const left = this.left;
    this.left = [];
    for (const tally of left) {
      if (!(await hashTally(tally, yieldLate))) return false;
    }
    return true;
  }
}

// A folder the walk has left, not hashed yet.
const LEFT = "";

async function hashTally(tally: FolderTally, yieldLate: Yield): Promise<boolean> {
  if (tally.signatures === null) return true;
  const key = await folderKey(tally.signatures, yieldLate);
  if (key === null) return false;
  tally.key = key;
  tally.signatures = null;
  return true;
}

// An entry's first key, which with "},{" marks where one entry ends and the next begins.
const FIRST_KEY = /^\{\s*("(?:[^"\\]|\\.)*")\s*:/;

/** Reads a ScanResult's JSON text a batch of entries at a time, never parsing it whole. */
export function scanResultEntryBatches(
  text: string,
  batchSize = READ_BATCH,
): Iterator<ScanEntry[]> {
  const runs = scanResultEntryRuns(text, { entries: batchSize });
  return {
    next() {
      const run = runs.next();
      if (run.done) return run;
      return { done: false, value: JSON.parse(`[${run.value}]`) as ScanEntry[] };
    },
  };
}

/** Characters per run of entries handed on: a run this size crosses to a worker in about 2 ms. */
export const ENTRY_RUN_CHARS = 1 << 20;

/**
 * Cuts a ScanResult's JSON text into runs of whole entries ("{…},{…}"), never parsing it: runs
 * of `entries` entries, or each ending at the first entry after `chars` characters.
 */
export function scanResultEntryRuns(text: string, size: RunSize): Iterator<string> {
  const opening = '"entries":[';
  const at = text.indexOf(opening);
  if (at < 0) throw new Error("The scan result has no entries.");
  return entryListRuns(text, at + opening.length - 1, size);
}

type RunSize = { entries: number } | { chars: number };

/** The same over a JSON list of entries starting at `at` (its "["), as the catalogue lists them. */
export function entryListRuns(text: string, at: number, size: RunSize): Iterator<string> {
  let pos = skipSpace(text, at + 1);
  let done = text[pos] === "]";
  // Between two entries stand "},{" and the first key: inside a text every quote is escaped,
  // so that mark never occurs within a value.
  const firstKey = FIRST_KEY.exec(text.slice(pos, pos + 200));
  const between = firstKey ? `},{${firstKey[1]}:` : null;
  const nextBetween = (from: number) => (between === null ? -1 : text.indexOf(between, from));
  return {
    next() {
      if (done) return { done: true, value: undefined };
      const start = pos;
      let end = -1;
      if ("chars" in size) {
        const found = nextBetween(start + Math.max(1, size.chars) - 1);
        if (found >= 0) [end, pos] = [found + 1, found + 2];
      } else {
        for (let count = 0; count < size.entries; count += 1) {
          const found = nextBetween(pos);
          if (found < 0) {
            end = -1;
            break;
          }
          [end, pos] = [found + 1, found + 2];
        }
      }
      if (end < 0) {
        end = objectEnd(text, pos);
        done = true;
      }
      return { done: false, value: text.slice(start, end) };
    },
  };
}

/** The last entry of a run of whole entries' JSON, parsed alone. */
export function lastEntryOfRun(run: string): ScanEntry {
  const firstKey = FIRST_KEY.exec(run.slice(0, 200));
  const at = firstKey ? run.lastIndexOf(`},{${firstKey[1]}:`) : -1;
  return JSON.parse(at < 0 ? run : run.slice(at + 2)) as ScanEntry;
}

function skipSpace(text: string, pos: number): number {
  while (pos < text.length && /\s/.test(text[pos]!)) pos += 1;
  return pos;
}

// The index after the last entry starting at `start`, stepping over texts and nested values.
function objectEnd(text: string, start: number): number {
  let depth = 0;
  for (let i = start; i < text.length; i += 1) {
    const c = text.charCodeAt(i);
    if (c === 0x22) {
      for (i += 1; i < text.length && text.charCodeAt(i) !== 0x22; i += 1) {
        if (text.charCodeAt(i) === 0x5c) i += 1;
      }
    } else if (c === 0x7b || c === 0x5b) {
      depth += 1;
    } else if (c === 0x7d || c === 0x5d) {
      depth -= 1;
      if (depth < 0) return i;
    }
  }
  throw new Error("The scan result ends inside its entries.");
}

export interface FolderGroupOptions {
  /** A newer open aborts the work: the answer is then null. */
  signal?: AbortSignal;
}

/** Never gives way: for a thread of its own. */
export const keepGoing: Yield = async () => false;

/**
 * The analysis fed batches of entries in order. Entries out of path order are found out on the
 * way: `add` then answers false, and they must all be fed again to an analysis made with
 * `inPathOrder` false, which hashes every folder only at the end.
 */
export class FolderAnalysis {
  private readonly tallies: FolderTallies;

  constructor(inPathOrder = true) {
    this.tallies = new FolderTallies(inPathOrder);
  }

  add(entries: readonly FolderGroupEntry[]): boolean {
    for (const entry of entries) {
      this.tallies.add(entry);
      if (this.tallies.outOfOrder) return false;
    }
    return true;
  }

  /** Hashes the folders the walk has left, dropping their signatures; false when abandoned. */
  settle(yieldLate: Yield = keepGoing): Promise<boolean> {
    return this.tallies.hashLeft(yieldLate);
  }

  /** The groups, largest waste first; null when abandoned. */
  async groups(yieldLate: Yield = keepGoing): Promise<FolderDuplicateGroup[] | null> {
    const groups = new Map<string, FolderDuplicateGroup>();
    const inOrder = this.tallies.inOrder;
    for (let index = 0; index < inOrder.length; index += 1) {
      const tally = inOrder[index]!;
      if (!(await hashTally(tally, yieldLate))) return null;
      if (tally.fileCount > 0 && tally.sizeBytes > 0) {
        const group = groups.get(tally.key!);
        if (group) {
          group.count += 1;
          if (group.paths.length < GROUP_PATH_LIMIT) group.paths.push(tally.path);
        } else {
          groups.set(tally.key!, {
            key: tally.key!,
            name: tally.path.slice(tally.path.lastIndexOf("/") + 1),
            count: 1,
            fileCount: tally.fileCount,
            sizeBytes: tally.sizeBytes,
            wastedBytes: 0,
            paths: [tally.path],
          });
        }
      }
      if (index % READ_BATCH === READ_BATCH - 1 && (await yieldLate())) return null;
    }
    const result: FolderDuplicateGroup[] = [];
    for (const group of groups.values()) {
      if (group.count < 2) continue;
      group.wastedBytes = (group.count - 1) * group.sizeBytes;
      result.push(group);
    }
    // A stable sort: equal waste keeps the order of each group's first folder.
    return result.sort((a, b) => b.wastedBytes - a.wastedBytes);
  }
}

// A macrotask, so that timers and input waiting since the slice began run first.
const pause = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** The folder groups in slices of at most SLICE_MS on this thread. */
export async function folderGroupsInSlices(
  source: string | readonly FolderGroupEntry[],
  options: FolderGroupOptions = {},
): Promise<FolderDuplicateGroup[] | null> {
  let sliceStart = performance.now();
  const yieldLate = async () => {
    if (performance.now() - sliceStart < SLICE_MS) return false;
    await pause();
    sliceStart = performance.now();
    return options.signal?.aborted === true;
  };
  if (options.signal?.aborted) return null;

  // True: every entry read; false: abandoned; null: out of path order.
  const walk = async (analysis: FolderAnalysis) => {
    const batches =
      typeof source === "string" ? scanResultEntryBatches(source) : arrayBatches(source);
    for (let next = batches.next(); !next.done; next = batches.next()) {
      if (!analysis.add(next.value)) return null;
      if (!(await analysis.settle(yieldLate)) || (await yieldLate())) return false;
    }
    return true;
  };
  let analysis = new FolderAnalysis(true);
  let read = await walk(analysis);
  if (read === null) read = await walk((analysis = new FolderAnalysis(false)));
  if (!read) return null;
  return analysis.groups(yieldLate);
}

function arrayBatches<T>(items: readonly T[], size = READ_BATCH): Iterator<T[]> {
  let pos = 0;
  return {
    next() {
      if (pos >= items.length) return { done: true, value: undefined };
      const batch = items.slice(pos, pos + size);
      pos += size;
      return { done: false, value: batch };
    },
  };
}
