// The opened scan's folders under its sidebar row. A drive can hold thousands of folders at its
// root, so only the rows in view and a margin are drawn; every row has the same height.
import { useLayoutEffect, useMemo, useRef, useState } from "react";
import { Icon } from "../../ui/Icon";
import { browserTree } from "./catalogueBrowser";
import type { FileTreeNode } from "./fileTree";
import { useBrowserActions, useBrowserState } from "./useCatalogueBrowser";

const ROW_HEIGHT = 26;
const VIEW_HEIGHT = 360;
const MARGIN_ROWS = 20;

interface FolderRow {
  node: FileTreeNode;
  level: number;
  showsSubfolders: boolean;
}

function folderRows(tree: FileTreeNode): FolderRow[] {
  const rows: FolderRow[] = [];
  const walk = (node: FileTreeNode, level: number) => {
    for (const child of node.children) {
      if (!child.isDirectory) continue;
      const showsSubfolders = child.children.some((grandchild) => grandchild.isDirectory);
      rows.push({ node: child, level, showsSubfolders });
      walk(child, level + 1);
    }
  };
  walk(tree, 1);
  return rows;
}

export function SidebarFolderTree() {
  const state = useBrowserState();
  const browser = useBrowserActions();
  const tree = browserTree(state);
  const rows = useMemo(() => (tree ? folderRows(tree) : []), [tree]);
  const [scrollTop, setScrollTop] = useState(0);
  const box = useRef<HTMLDivElement>(null);
  // Once per opened folder, so scrolling the tree by hand afterwards is left alone.
  const followed = useRef<string | null>(null);
  const opened = state.openedFolderPath;
  useLayoutEffect(() => {
    const view = box.current;
    if (!view || followed.current === opened) return;
    const index = rows.findIndex((row) => row.node.path === opened);
    if (index < 0) return;
    followed.current = opened;
    const top = index * ROW_HEIGHT;
    if (top < view.scrollTop) view.scrollTop = top;
    else if (top + ROW_HEIGHT > view.scrollTop + view.clientHeight) {
      view.scrollTop = top + ROW_HEIGHT - view.clientHeight;
    }
    setScrollTop(view.scrollTop);
  }, [opened, rows]);
  if (rows.length === 0) return null;
  const first = Math.max(0, Math.floor(scrollTop / ROW_HEIGHT) - MARGIN_ROWS);
  const last = Math.min(
    rows.length,
    Math.ceil((scrollTop + VIEW_HEIGHT) / ROW_HEIGHT) + MARGIN_ROWS,
  );
  return (
    <div
      ref={box}
      className="sidebar-folder-tree"
      style={{ maxHeight: VIEW_HEIGHT }}
      onScroll={(event) => setScrollTop(event.currentTarget.scrollTop)}
    >
      <ul
        role="tree"
        aria-label="Folders"
        style={{ height: rows.length * ROW_HEIGHT, paddingTop: first * ROW_HEIGHT }}
      >
        {rows.slice(first, last).map(({ node, level, showsSubfolders }) => {
          const isSelected =
            node.path === state.selectedFolderPath || node.path === state.openedFolderPath;
          return (
            <li
              key={node.path}
              role="treeitem"
              aria-selected={isSelected}
              aria-expanded={showsSubfolders || undefined}
              className={isSelected ? "sidebar-folder is-selected" : "sidebar-folder"}
              style={{ height: ROW_HEIGHT, paddingLeft: `${0.35 + 0.85 * level}rem` }}
            >
              <button
                type="button"
                className="sidebar-folder-disclosure"
                aria-label={`Expand or collapse ${node.name}`}
                onClick={() => void browser.toggleFolderExpansion(node.path)}
              >
                {showsSubfolders && <Icon name="chevronDown" />}
              </button>
              <button
                type="button"
                className="sidebar-folder-name"
                title={node.path}
                onClick={() => void browser.navigateToFolder(node.path)}
              >
                {node.name}
              </button>
            </li>
          );
        })}
      </ul>
    </div>
  );
}
