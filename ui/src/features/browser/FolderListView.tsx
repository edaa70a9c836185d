import { memo } from "react";
import type { CloudPreviewState } from "../previews/cloudPreviews";
import type { Picture } from "../previews/thumbnailMaps";
import type { FileTreeNode } from "./fileTree";
import { FolderListRow } from "./FolderListRow";

/** A node's picture, and for a workspace thumbnail without one, its download state. */
export interface NodePicture {
  picture: Picture | null;
  cloud: CloudPreviewState;
}

interface FolderViewProps {
  nodes: readonly FileTreeNode[];
  /** The table shows icons; the large list and the grid show pictures. */
  pictureOf: (node: FileTreeNode) => NodePicture;
  selectedPath: string;
  onOpenFolder: (path: string) => void;
  onSelect: (node: FileTreeNode) => void;
}

const COLUMNS = ["Name", "Kind", "Size", "Modified"] as const;

// Memoized: a window change elsewhere leaves the rows alone.
export const FolderListView = memo(function FolderListView({
  nodes,
  selectedPath,
  onOpenFolder,
  onSelect,
}: FolderViewProps) {
  return (
    <table className="browser-table">
      <thead>
        <tr>
          {COLUMNS.map((column) => (
            <th key={column} scope="col">
              {column}
            </th>
          ))}
        </tr>
      </thead>
      <tbody>
        {nodes.map((node) => (
          <FolderListRow
            key={node.path}
            node={node}
            level={0}
            isSelected={node.path === selectedPath}
            onOpenFolder={onOpenFolder}
            onSelectFile={onSelect}
          />
        ))}
      </tbody>
    </table>
  );
});

export type { FolderViewProps };
