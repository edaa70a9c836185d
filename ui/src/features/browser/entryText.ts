// The texts the browser's views show for a node.
import { formatCount } from "../../ui/format";
import type { FileTreeNode } from "./fileTree";

export const upperExtension = (node: FileTreeNode) =>
  node.entry?.extension ? node.entry.extension.toUpperCase() : null;

/** The table's kind column: "Folder", "JPG" or "File". */
export function listKind(node: FileTreeNode): string {
  if (node.isDirectory) return "Folder";
  return upperExtension(node) ?? "File";
}

/** The large list's and the inspector's kind: "Folder", "JPG file" or "File". */
export function fileKind(node: FileTreeNode): string {
  if (node.isDirectory) return "Folder";
  const extension = upperExtension(node);
  return extension ? `${extension} file` : "File";
}

export const itemCountText = (node: FileTreeNode) => `${formatCount(node.childCount)} items`;

/** A name split before its extension: from the last "." when it is neither first nor last. */
export function splitExtension(name: string): [string, string] {
  const dot = name.lastIndexOf(".");
  if (dot <= 0 || dot === name.length - 1) return [name, ""];
  return [name.slice(0, dot), name.slice(dot)];
}
