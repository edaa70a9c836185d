// How many of the opened folder's children are drawn: a first page, then a step each time the
// end marker nears the view, never past the number of children.
export const browserInitialRenderLimit = 160;
export const BROWSER_RENDER_STEP = 240;

export function grownRenderLimit(limit: number, childCount: number): number {
  return Math.max(limit, Math.min(limit + BROWSER_RENDER_STEP, childCount));
}

/** After a view switch: the limit that draws the child at `selectedIndex` (-1: none). */
export function renderLimitForSelection(limit: number, selectedIndex: number): number {
  return selectedIndex >= limit ? selectedIndex + 1 : limit;
}
