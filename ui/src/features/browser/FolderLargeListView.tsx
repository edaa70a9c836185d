import { formatBytes, formatDateTime } from "../../ui/format";
import { EntryPicture } from "../previews/EntryPicture";
import { fileKind, itemCountText } from "./entryText";
import type { FolderViewProps } from "./FolderListView";

export function FolderLargeListView({
  nodes,
  selectedPath,
  onOpenFolder,
  onSelect,
  pictureOf,
}: FolderViewProps) {
  return (
    <ul className="browser-large-list">
      {nodes.map((node) => {
        const modified = node.entry?.modifiedAt;
        const isSelected = node.path === selectedPath;
        return (
          <li
            key={node.path}
            className={isSelected ? "browser-large-row is-selected" : "browser-large-row"}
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
              size={node.isDirectory ? 70 : 60}
            />
            <span className="browser-large-text">
              <span className="browser-name">{node.name}</span>
              <span>{node.isDirectory ? itemCountText(node) : formatBytes(node.sizeBytes)}</span>
              <span>{modified ? formatDateTime(modified) : "Modified date unavailable"}</span>
              <span>{fileKind(node)}</span>
            </span>
          </li>
        );
      })}
    </ul>
  );
}
