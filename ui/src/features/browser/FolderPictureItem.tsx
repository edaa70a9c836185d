import { memo, type ReactNode } from "react";
import { EntryPicture } from "../previews/EntryPicture";
import type { CloudPreviewState } from "../previews/cloudPreviews";
import type { Picture } from "../previews/thumbnailMaps";
import type { FileTreeNode } from "./fileTree";
import type { FolderViewProps } from "./FolderListView";

interface FolderPictureItemProps {
  node: FileTreeNode;
  className: string;
  /** The picture's size in pixels for a folder and for a file. */
  folderSize: number;
  fileSize: number;
  picture: Picture | null;
  cloud: CloudPreviewState;
  isSelected: boolean;
  onOpenFolder: (path: string) => void;
  onSelect: (node: FileTreeNode) => void;
  /** The view's texts for a node: a module's function, so a row redraws only for its own props. */
  texts: (node: FileTreeNode) => ReactNode;
}

/** One child in the large list or the grid: its picture or icon, then the view's texts. */
export const FolderPictureItem = memo(function FolderPictureItem({
  node,
  className,
  folderSize,
  fileSize,
  picture,
  cloud,
  isSelected,
  onOpenFolder,
  onSelect,
  texts,
}: FolderPictureItemProps) {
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
        picture={picture}
        cloud={cloud}
        isDirectory={node.isDirectory}
        size={node.isDirectory ? folderSize : fileSize}
      />
      {texts(node)}
    </li>
  );
});

/** The items of a view: each with its picture, drawn again only when its own props change. */
export function FolderPictureItems({
  view: { nodes, pictureOf, selectedPath, onOpenFolder, onSelect },
  className,
  sizes: [folderSize, fileSize],
  texts,
}: {
  view: FolderViewProps;
  className: string;
  sizes: readonly [number, number];
  texts: (node: FileTreeNode) => ReactNode;
}) {
  return nodes.map((node) => {
    const { picture, cloud } = pictureOf(node);
    return (
      <FolderPictureItem
        key={node.path}
        node={node}
        className={className}
        folderSize={folderSize}
        fileSize={fileSize}
        picture={picture}
        cloud={cloud}
        isSelected={node.path === selectedPath}
        onOpenFolder={onOpenFolder}
        onSelect={onSelect}
        texts={texts}
      />
    );
  });
}
