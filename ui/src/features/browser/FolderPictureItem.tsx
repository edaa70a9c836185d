import type { ReactNode } from "react";
import { EntryPicture } from "../previews/EntryPicture";
import type { FileTreeNode } from "./fileTree";
import type { FolderViewProps } from "./FolderListView";

/** One child in the large list or the grid: its picture or icon, then the view's texts. */
export function FolderPictureItem({
  node,
  className,
  sizes: [folderSize, fileSize],
  view: { selectedPath, onOpenFolder, onSelect, pictureOf },
  children,
}: {
  node: FileTreeNode;
  className: string;
  /** The picture's size in pixels for a folder and for a file. */
  sizes: [number, number];
  view: FolderViewProps;
  children: ReactNode;
}) {
  const isSelected = node.path === selectedPath;
  return (
    <li
      className={isSelected ? `${className} is-selected` : className}
      data-browser-row=""
      data-path={node.path}
      tabIndex={-1}
      aria-selected={isSelected}
      onClick={() => onSelect(node)}
      onDoubleClick={node.isDirectory ? () => onOpenFolder(node.path) : undefined}
    >
      <EntryPicture
        {...pictureOf(node)}
        isDirectory={node.isDirectory}
        size={node.isDirectory ? folderSize : fileSize}
      />
      {children}
    </li>
  );
}
