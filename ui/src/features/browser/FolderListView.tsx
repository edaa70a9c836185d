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

// The table's rows are laid out as grid rows (see browser.css), so the table keeps its roles.
export const FolderListView = memo(function FolderListView({
  nodes,
  selectedPath,
  onOpenFolder,
  onSelect,
}: FolderViewProps) {
  return (
    <table className="browser-table" role="table">
      <thead role="rowgroup">
        <tr role="row">
          {COLUMNS.map((column) => (
            <th key={column} scope="col" role="columnheader">
              {column}
            </th>
          ))}
        </tr>
      </thead>
      <tbody role="rowgroup">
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
