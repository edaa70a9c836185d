import { formatBytes } from "../../ui/format";
import { EntryPicture } from "../previews/EntryPicture";
import { itemCountText, splitExtension } from "./entryText";
import type { FolderViewProps } from "./FolderListView";

export function FolderIconView({
  nodes,
  selectedPath,
  onOpenFolder,
  onSelect,
  pictureOf,
}: FolderViewProps) {
  return (
    <ul className="browser-icon-grid">
      {nodes.map((node) => {
        const [stem, extension] = node.isDirectory ? [node.name, ""] : splitExtension(node.name);
        const isSelected = node.path === selectedPath;
        return (
          <li
            key={node.path}
            className={isSelected ? "browser-icon-tile is-selected" : "browser-icon-tile"}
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
              size={node.isDirectory ? 44 : 38}
            />
            <span className="browser-name">
              {stem}
              {extension && <span className="browser-extension">{extension}</span>}
            </span>
            <span>{node.isDirectory ? itemCountText(node) : formatBytes(node.sizeBytes)}</span>
          </li>
        );
      })}
    </ul>
  );
}
