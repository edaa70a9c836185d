import { memo } from "react";
import { formatBytes } from "../../ui/format";
import { itemCountText, splitExtension } from "./entryText";
import type { FileTreeNode } from "./fileTree";
import type { FolderViewProps } from "./FolderListView";
import { FolderPictureItems } from "./FolderPictureItem";

const SIZES = [44, 38] as const;

function iconTexts(node: FileTreeNode) {
  const [stem, extension] = node.isDirectory ? [node.name, ""] : splitExtension(node.name);
  return (
    <>
      <span className="browser-name" title={node.name}>
        {stem}
        {extension && <span className="browser-extension">{extension}</span>}
      </span>
      <span>{node.isDirectory ? itemCountText(node) : formatBytes(node.sizeBytes)}</span>
    </>
  );
}

export const FolderIconView = memo(function FolderIconView(view: FolderViewProps) {
  return (
    <ul className="browser-icon-grid">
      <FolderPictureItems
        view={view}
        className="browser-icon-tile"
        sizes={SIZES}
        texts={iconTexts}
      />
    </ul>
  );
});
