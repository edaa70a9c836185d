// How many of a toolbar's actions fit in its one row; the rest go into its overflow menu. Each
// layout pass moves one action in or out and measures again, so a change of width or of the
// actions settles within a few passes before the row is painted. An action's width is the one
// it had when last shown in the row.
import { useLayoutEffect, useRef, useState } from "react";

export function useToolbarOverflow(keys: readonly string[]) {
  const bar = useRef<HTMLDivElement>(null);
  const actions = useRef<HTMLDivElement>(null);
  const more = useRef<HTMLDivElement>(null);
  const widths = useRef(new Map<string, number>());
  const [shown, setShown] = useState(keys.length);
  const [, setWidth] = useState(0);
  const inRow = Math.min(shown, keys.length);

  // Measured after every render, not on a list of changes: the content beside the actions
  // changes their room too. The passes stop once nothing moves.
  // eslint-disable-next-line react-hooks/exhaustive-deps -- runs after every render by design
  useLayoutEffect(() => {
    const row = bar.current;
    const group = actions.current;
    if (!row || !group) return;
    for (const item of group.querySelectorAll<HTMLElement>("[data-action]")) {
      widths.current.set(item.dataset.action ?? "", item.getBoundingClientRect().width);
    }
    const gap = parseFloat(getComputedStyle(group).columnGap) || 0;
    const free = freeWidth(row, group);
    if (free < 0 && inRow > 0) {
      setShown(inRow - 1);
      return;
    }
    if (inRow >= keys.length) return;
    // The next action's width is unknown until it has been shown: it is tried, and taken back
    // at the next pass when it does not fit.
    const next = (widths.current.get(keys[inRow] ?? "") ?? 0) + gap;
    const freed = inRow + 1 === keys.length ? (more.current?.offsetWidth ?? 0) + gap : 0;
    if (free + freed >= next) setShown(inRow + 1);
  });

  // A new width of the row asks for a new layout pass.
  useLayoutEffect(() => {
    const row = bar.current;
    if (!row) return;
    const observer = new ResizeObserver(() => setWidth(row.clientWidth));
    observer.observe(row);
    return () => observer.disconnect();
  }, []);

  return { bar, actions, more, inRow };
}

// The row's room left over (negative when its content runs past its end): the action group
// sits at the row's end behind an automatic margin that takes up what is left.
function freeWidth(row: HTMLElement, group: HTMLElement): number {
  const style = getComputedStyle(row);
  const end = row.getBoundingClientRect().right - parseFloat(style.paddingRight);
  const box = group.getBoundingClientRect();
  const before = group.previousElementSibling?.getBoundingClientRect();
  const start = before ? before.right + (parseFloat(style.columnGap) || 0) : box.left;
  return box.left - start + (end - box.right);
}
