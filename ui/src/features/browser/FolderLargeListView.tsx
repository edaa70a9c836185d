import { memo } from "react";
import { formatBytes, formatDateTime } from "../../ui/format";
import { fileKind, itemCountText } from "./entryText";
import type { FileTreeNode } from "./fileTree";
import type { FolderViewProps } from "./FolderListView";
import { FolderPictureItems } from "./FolderPictureItem";

const SIZES = [70, 60] as const;

function largeListTexts(node: FileTreeNode) {
  const modified = node.entry?.modifiedAt;
  return (
    <span className="browser-large-text">
      <span className="browser-name">{node.name}</span>
      <span>{node.isDirectory ? itemCountText(node) : formatBytes(node.sizeBytes)}</span>
      <span>{modified ? formatDateTime(modified) : "Modified date unavailable"}</span>
      <span>{fileKind(node)}</span>
    </span>
  );
}

export const FolderLargeListView = memo(function FolderLargeListView(view: FolderViewProps) {
  return (
    <ul className="browser-large-list">
      <FolderPictureItems
        view={view}
        className="browser-large-row"
        sizes={SIZES}
        texts={largeListTexts}
      />
    </ul>
  );
});
