// The folder tree of the loaded part of a scan. A loaded folder's size is what is loaded below
// it, where an unloaded subfolder counts with its catalogue total; every folder but the root
// keeps its catalogue child count, loaded or not. Built once per result and expanded set.
import type { CatalogueEntry } from "../../native/records";
import {
  folderAndAncestors,
  parentFolderPath,
  ROOT_PATH,
  visibleCatalogueEntries,
} from "./catalogueResult";
import { logPerf } from "./perf";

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
    const isLoadedFolder = entry.isDirectory && loaded.has(path);
    const node: FileTreeNode = {
      childCount: entry.isDirectory ? entry.childCount : 0,
      children: [],
      entry,
      isDirectory: entry.isDirectory,
      name: entry.fileName,
      path,
      sizeBytes: isLoadedFolder ? 0 : entry.sizeBytes,
    };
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
    node.children.sort(compareTreeNodes);
    for (const child of node.children) if (child.isDirectory) sortChildren(child);
  };
  sortChildren(root);
  return root;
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
