// ArrowDown, ArrowUp, Home and End move the browser's selection among the drawn rows. The
// window's handler listens in the capture phase so it runs before any other key handler.
import { useEffect, useRef } from "react";
import { browserKeyIndex, isBrowserKey, isTextEntryTarget } from "./browserKeys";
import type { FileTreeNode } from "./fileTree";

const OPEN_DIALOG = "[role=dialog], [role=alertdialog]";

export function focusBrowserRow(path: string) {
  requestAnimationFrame(() => {
    const row = document.querySelector<HTMLElement>(
      `[data-browser-row][data-path="${CSS.escape(path)}"]`,
    );
    row?.focus();
  });
}

/** Moves by one key among `rows`; answers whether it did. */
export function moveBrowserSelection(
  key: string,
  rows: readonly FileTreeNode[],
  selectedPath: string,
  select: (node: FileTreeNode) => void,
): boolean {
  if (!isBrowserKey(key) || rows.length === 0) return false;
  const index = browserKeyIndex(
    key,
    rows.findIndex((row) => row.path === selectedPath),
    rows.length,
  );
  const node = rows[index];
  if (!node) return false;
  select(node);
  focusBrowserRow(node.path);
  return true;
}

export function useBrowserKeys(
  isActive: boolean,
  rows: readonly FileTreeNode[],
  selectedPath: string,
  select: (node: FileTreeNode) => void,
) {
  const latest = useRef({ rows, selectedPath, select });
  latest.current = { rows, selectedPath, select };
  useEffect(() => {
    if (!isActive) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey) return;
      if (!isBrowserKey(event.key)) return;
      const focused = document.activeElement as HTMLElement | null;
      if (isTextEntryTarget(focused) || isTextEntryTarget(event.target as HTMLElement)) return;
      if (document.querySelector(OPEN_DIALOG)) return;
      const { rows, selectedPath, select } = latest.current;
      if (moveBrowserSelection(event.key, rows, selectedPath, select)) event.preventDefault();
    };
    window.addEventListener("keydown", onKeyDown, { capture: true });
    return () => window.removeEventListener("keydown", onKeyDown, { capture: true });
  }, [isActive]);
}
