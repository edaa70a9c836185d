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

export function FolderListView({ nodes, selectedPath, onOpenFolder, onSelect }: FolderViewProps) {
  return (
    <table className="browser-table">
      <thead>
        <tr>
          <th scope="col">Name</th>
          <th scope="col">Kind</th>
          <th scope="col">Size</th>
          <th scope="col">Modified</th>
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
}

export type { FolderViewProps };
