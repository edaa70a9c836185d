// Which key presses move the browser's selection, and where to.
export type BrowserKey = "ArrowDown" | "ArrowUp" | "Home" | "End";
const BROWSER_KEYS = new Set<string>(["ArrowDown", "ArrowUp", "Home", "End"]);

export function isBrowserKey(key: string): key is BrowserKey {
  return BROWSER_KEYS.has(key);
}

interface KeyTarget {
  tagName?: string;
  isContentEditable?: boolean;
  getAttribute?(name: string): string | null;
}

/** Typing places keep their keys: fields, lists of choices, editable text, text boxes. */
export function isTextEntryTarget(target: KeyTarget | null | undefined): boolean {
  if (!target) return false;
  const tag = target.tagName?.toUpperCase();
  if (tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT") return true;
  if (target.isContentEditable) return true;
  return target.getAttribute?.("role") === "textbox";
}

/** The index a key moves to among `count` rows from `current` (-1: none selected). */
export function browserKeyIndex(key: BrowserKey, current: number, count: number): number {
  if (count === 0) return -1;
  const from = current >= 0 && current < count ? current : 0;
  switch (key) {
    case "ArrowDown":
      return Math.min(from + 1, count - 1);
    case "ArrowUp":
      return Math.max(from - 1, 0);
    case "Home":
      return 0;
    case "End":
      return count - 1;
  }
}
