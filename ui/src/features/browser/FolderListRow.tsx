import { memo, type MouseEvent } from "react";
import { formatBytesShort, formatDate } from "../../ui/format";
import { Icon } from "../../ui/Icon";
import { RowIcon } from "../../ui/RowIcon";
import { listKind } from "./entryText";
import type { FileTreeNode } from "./fileTree";

interface FolderListRowProps {
  node: FileTreeNode;
  level: number;
  isSelected: boolean;
  onOpenFolder: (path: string) => void;
  onSelectFile: (node: FileTreeNode) => void;
}

// Redrawn only when its node, level or selection changes.
export const FolderListRow = memo(function FolderListRow({
  node,
  level,
  isSelected,
  onOpenFolder,
  onSelectFile,
}: FolderListRowProps) {
  const modified = node.entry?.modifiedAt;
  const activate = () => (node.isDirectory ? onOpenFolder(node.path) : onSelectFile(node));
  // A double-click is one gesture: its first click opens the folder, and its second lands on
  // whatever row the opened folder drew there.
  const click = (event: MouseEvent) => {
    if (event.detail <= 1) activate();
  };
  return (
    <tr
      className={isSelected ? "browser-row is-selected" : "browser-row"}
      data-browser-row=""
      data-path={node.path}
      tabIndex={-1}
      aria-selected={isSelected}
      onClick={click}
    >
      <td className="browser-name-cell" style={{ paddingLeft: `${0.6 + 1.15 * level}rem` }}>
        {node.isDirectory && (
          <span className="browser-chevron">
            <Icon name="chevronRight" />
          </span>
        )}
        <RowIcon isDirectory={node.isDirectory} />
        <span className="browser-name" title={node.isDirectory ? node.path : undefined}>
          {node.name}
        </span>
      </td>
      <td>{listKind(node)}</td>
      <td className="browser-size">{formatBytesShort(node.sizeBytes)}</td>
      <td>{modified ? formatDate(modified) : "-"}</td>
    </tr>
  );
});
