// The folder tree of the loaded part of a scan. A loaded folder's size is what is loaded below
// it, where an unloaded subfolder counts with its catalogue total; every folder but the root
// keeps its catalogue child count, loaded or not. Built once per result and expanded set.
// Every folder load makes a new result, so what depends on an entry alone outlives the build:
// a file's node, and a folder's sorted order while it holds the same entries (a drive's root
// can hold ten thousand folders; sorting them by the locale on each step was most of a step).
import type { CatalogueEntry } from "../../native/records";
import {
  folderAndAncestors,
  parentFolderPath,
  ROOT_PATH,
  visibleCatalogueEntries,
} from "./catalogueResult";
import { logPerf } from "../../ui/perf";

export interface FileTreeNode {
  childCount: number;
  children: FileTreeNode[];
  entry: CatalogueEntry | null;
  isDirectory: boolean;
  name: string;
  path: string;
  sizeBytes: number;
}

export const ROOT_NODE_NAME = "Root";

// One collator for every sort: the tree is rebuilt on each folder load.
const collator = new Intl.Collator();
export const compareNames = (a: string, b: string) => collator.compare(a, b);

export function compareTreeNodes(a: FileTreeNode, b: FileTreeNode): number {
  if (a.isDirectory !== b.isDirectory) return a.isDirectory ? -1 : 1;
  return compareNames(a.name, b.name);
}

export function expandedSetKey(expanded: ReadonlySet<string>): string {
  return [...expanded].sort().join("\0");
}

const treesByResult = new WeakMap<object, Map<string, FileTreeNode>>();
// Trees kept per result: each holds a node per loaded folder, and walking the sidebar makes a
// new expanded set at every click.
const TREES_PER_RESULT = 4;
// A file's node depends on its entry alone: the same object in every tree, so a drawn row of it
// is not redrawn by a folder load elsewhere.
const fileNodes = new WeakMap<CatalogueEntry, FileTreeNode>();
// A folder's children in their sorted order, by the first of them in result order; valid while
// the same entries come in the same order.
const sortedByFirst = new WeakMap<
  CatalogueEntry,
  { entries: readonly CatalogueEntry[]; order: readonly number[] }
>();

export function buildFileTree(
  result: { entries: readonly CatalogueEntry[] },
  expanded: ReadonlySet<string>,
): FileTreeNode {
  const key = expandedSetKey(expanded);
  let trees = treesByResult.get(result);
  if (!trees) {
    trees = new Map();
    treesByResult.set(result, trees);
  }
  const cached = trees.get(key);
  if (cached) return cached;
  const startedAt = performance.now();
  const visible = visibleCatalogueEntries(result);
  const tree = buildTree(visible, expanded);
  logPerf("Build visible file tree", startedAt, `${visible.length}`);
  if (trees.size >= TREES_PER_RESULT) trees.delete(trees.keys().next().value!);
  trees.set(key, tree);
  return tree;
}

function buildTree(visible: readonly CatalogueEntry[], expanded: ReadonlySet<string>) {
  const root: FileTreeNode = {
    childCount: 0,
    children: [],
    entry: null,
    isDirectory: true,
    name: ROOT_NODE_NAME,
    path: ROOT_PATH,
    sizeBytes: 0,
  };
  const loaded = new Set<string>();
  for (const entry of visible) {
    if (entry.relativePath !== ROOT_PATH) loaded.add(parentFolderPath(entry.relativePath));
  }
  // Every folder node, placed or not, so sizes reach ancestors whose rows are collapsed.
  const folders = new Map<string, FileTreeNode>([[ROOT_PATH, root]]);
  const placed: { node: FileTreeNode; parent: string }[] = [];
  for (const entry of visible) {
    if (entry.relativePath === ROOT_PATH) continue;
    const path = entry.relativePath;
    const node: FileTreeNode = entry.isDirectory
      ? {
          childCount: entry.childCount,
          children: [],
          entry,
          isDirectory: true,
          name: entry.fileName,
          path,
          sizeBytes: loaded.has(path) ? 0 : entry.sizeBytes,
        }
      : fileNode(entry);
    if (entry.isDirectory) folders.set(path, node);
    placed.push({ node, parent: parentFolderPath(path) });
  }
  for (const { node, parent } of placed) {
    if (parent === ROOT_PATH) root.childCount++;
    if (expanded.has(parent)) folders.get(parent)?.children.push(node);
    if (node.isDirectory && loaded.has(node.path)) continue;
    for (let folder = parent; ; folder = parentFolderPath(folder)) {
      const ancestor = folders.get(folder);
      if (ancestor) ancestor.sizeBytes += node.sizeBytes;
      if (folder === ROOT_PATH) break;
    }
  }
  const sortChildren = (node: FileTreeNode) => {
    node.children = sortedChildren(node.children);
    for (const child of node.children) if (child.isDirectory) sortChildren(child);
  };
  sortChildren(root);
  return root;
}

/** A file entry's node, the same object for the same entry. */
export function fileNode(entry: CatalogueEntry): FileTreeNode {
  let node = fileNodes.get(entry);
  if (!node) {
    node = {
      childCount: 0,
      children: [],
      entry,
      isDirectory: false,
      name: entry.fileName,
      path: entry.relativePath,
      sizeBytes: entry.sizeBytes,
    };
    fileNodes.set(entry, node);
  }
  return node;
}

function sortedChildren(children: FileTreeNode[]): FileTreeNode[] {
  const first = children[0]?.entry;
  if (!first) return children.sort(compareTreeNodes);
  const known = sortedByFirst.get(first);
  if (
    known &&
    known.entries.length === children.length &&
    children.every((child, index) => child.entry === known.entries[index])
  ) {
    return known.order.map((index) => children[index]!);
  }
  const order = children.map((_, index) => index);
  order.sort((a, b) => compareTreeNodes(children[a]!, children[b]!));
  sortedByFirst.set(first, { entries: children.map((child) => child.entry!), order });
  return order.map((index) => children[index]!);
}

/** The node at `path` where the tree reaches it, else the root. */
export function findTreeNode(tree: FileTreeNode, path: string): FileTreeNode {
  if (path === ROOT_PATH) return tree;
  let node = tree;
  for (const segmentPath of folderAndAncestors(path)) {
    const next = node.children.find((child) => child.path === segmentPath);
    if (!next) return tree;
    node = next;
  }
  return node;
}
