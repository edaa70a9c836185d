import { formatBytes, formatDateTime } from "../../ui/format";
import { fileKind, itemCountText } from "./entryText";
import type { FolderViewProps } from "./FolderListView";
import { FolderPictureItem } from "./FolderPictureItem";

export function FolderLargeListView(view: FolderViewProps) {
  return (
    <ul className="browser-large-list">
      {view.nodes.map((node) => {
        const modified = node.entry?.modifiedAt;
        return (
          <FolderPictureItem
            key={node.path}
            node={node}
            className="browser-large-row"
            sizes={[70, 60]}
            view={view}
          >
            <span className="browser-large-text">
              <span className="browser-name">{node.name}</span>
              <span>{node.isDirectory ? itemCountText(node) : formatBytes(node.sizeBytes)}</span>
              <span>{modified ? formatDateTime(modified) : "Modified date unavailable"}</span>
              <span>{fileKind(node)}</span>
            </span>
          </FolderPictureItem>
        );
      })}
    </ul>
  );
}
