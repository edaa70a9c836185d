// The browser's result: the folders loaded so far laid out as one scan result, and its entries
// a user sees. Both are rebuilt only when the loaded folders change; the visible part of each
// folder's list is computed once per list, not again for every folder loaded after it.
import type { CatalogueEntry, CatalogueScanSummary, ScanResult } from "../../native/records";
import { isSystemClutterEntry } from "../catalogue/clutter";
import { scanResultFields } from "../catalogue/scanCaches";

export const ROOT_PATH = ".";

/** Folder path → its children as the catalogue listed them, in load order ("." first). */
export type ChildrenByParent = ReadonlyMap<string, readonly CatalogueEntry[]>;

export interface CatalogueResult extends Omit<ScanResult, "entries"> {
  entries: CatalogueEntry[];
}

export function catalogueResultFromChildren(
  summary: CatalogueScanSummary,
  childrenByParent: ChildrenByParent,
): CatalogueResult {
  const entries: CatalogueEntry[] = [];
  for (const children of childrenByParent.values()) {
    for (const child of children) entries.push(child);
  }
  const result: CatalogueResult = { entries, ...scanResultFields(summary) };
  listsByResult.set(result, [...childrenByParent.values()]);
  return result;
}

// The folder lists a result was made of, in its order.
const listsByResult = new WeakMap<object, readonly (readonly CatalogueEntry[])[]>();
const visibleByResult = new WeakMap<object, CatalogueEntry[]>();
const visibleByList = new WeakMap<readonly CatalogueEntry[], CatalogueEntry[]>();

function withoutClutter(entries: readonly CatalogueEntry[]) {
  return entries.filter((entry) => !isSystemClutterEntry(entry));
}

/** The result's entries without system clutter, the same array for the same result. */
export function visibleCatalogueEntries(result: { entries: readonly CatalogueEntry[] }) {
  let visible = visibleByResult.get(result);
  if (!visible) {
    const lists = listsByResult.get(result);
    if (lists) {
      visible = [];
      for (const list of lists) {
        let part = visibleByList.get(list);
        if (!part) {
          part = withoutClutter(list);
          visibleByList.set(list, part);
        }
        for (const entry of part) visible.push(entry);
      }
    } else {
      visible = withoutClutter(result.entries);
    }
    visibleByResult.set(result, visible);
  }
  return visible;
}

/** The folder holding a relative path: "." at the top level. */
export function parentFolderPath(relativePath: string): string {
  const slash = relativePath.lastIndexOf("/");
  return slash < 0 ? ROOT_PATH : relativePath.slice(0, slash);
}

/** The path's folders from the top down to the path itself, without ".". */
export function folderAndAncestors(path: string): string[] {
  if (path === ROOT_PATH || path === "") return [];
  const segments = path.split("/");
  return segments.map((_, index) => segments.slice(0, index + 1).join("/"));
}
