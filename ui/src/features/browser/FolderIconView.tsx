import { formatBytes } from "../../ui/format";
import { itemCountText, splitExtension } from "./entryText";
import type { FolderViewProps } from "./FolderListView";
import { FolderPictureItem } from "./FolderPictureItem";

export function FolderIconView(view: FolderViewProps) {
  return (
    <ul className="browser-icon-grid">
      {view.nodes.map((node) => {
        const [stem, extension] = node.isDirectory ? [node.name, ""] : splitExtension(node.name);
        return (
          <FolderPictureItem
            key={node.path}
            node={node}
            className="browser-icon-tile"
            sizes={[44, 38]}
            view={view}
          >
            <span className="browser-name">
              {stem}
              {extension && <span className="browser-extension">{extension}</span>}
            </span>
            <span>{node.isDirectory ? itemCountText(node) : formatBytes(node.sizeBytes)}</span>
          </FolderPictureItem>
        );
      })}
    </ul>
  );
}
