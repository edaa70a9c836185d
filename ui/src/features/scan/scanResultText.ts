// Reading a ScanResult kept as the JSON text the walk answered, without parsing all of it: a
// million entries parse for more than a second on the page's only thread. The native writer
// puts "entries" first; the sequence `],"errors":` cannot occur inside a JSON string (its quote
// would be escaped) nor inside an entry (entries hold no arrays), so it ends the entries.
import type { ScanEntry, ScanResult } from "../../native/records";
import { isReadableEntry } from "../catalogue/clutter";

const ENTRIES_START = '{"entries":[';
const ENTRIES_END = '],"errors":';

export type ScanResultTail = Omit<ScanResult, "entries">;

function entriesEnd(text: string): number {
  if (!text.startsWith(ENTRIES_START))
    throw new Error("The scan result does not begin with its entries.");
  const end = text.indexOf(ENTRIES_END);
  if (end < 0) throw new Error("The scan result has no errors after its entries.");
  return end;
}

/** The JSON text of the entries array. */
export function scanEntriesText(text: string): string {
  return text.slice(ENTRIES_START.length - 1, entriesEnd(text) + 1);
}

/** Everything after the entries, parsed alone. */
export function scanResultTail(text: string): ScanResultTail {
  return JSON.parse(`{${text.slice(entriesEnd(text) + 2)}`) as ScanResultTail;
}

/**
 * Calls `visit` with each entry in order until it answers true; answers whether one did. Entries
 * are cut out with a scanner that skips strings (and their escapes) and counts braces.
 */
export function someScanEntry(text: string, visit: (entry: ScanEntry) => boolean): boolean {
  const end = entriesEnd(text);
  let depth = 0;
  let start = -1;
  for (let at = ENTRIES_START.length; at < end; at++) {
    const char = text.charCodeAt(at);
    if (char === 0x22 /* " */) {
      for (at++; at < end; at++) {
        const inner = text.charCodeAt(at);
        if (inner === 0x5c /* \ */) at++;
        else if (inner === 0x22) break;
      }
    } else if (char === 0x7b /* { */) {
      if (depth++ === 0) start = at;
    } else if (char === 0x7d /* } */) {
      if (--depth === 0 && visit(JSON.parse(text.slice(start, at + 1)) as ScanEntry)) return true;
    }
  }
  return false;
}

export function hasNoReadableEntriesText(text: string): boolean {
  return !someScanEntry(text, isReadableEntry);
}
