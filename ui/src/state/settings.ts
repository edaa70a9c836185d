// Stored interface settings: one reader (parse with its default) and one writer per key.
import { readStorage, writeStorage } from "./storage";

export type ThemeMode = "system" | "light" | "dark";
export type Theme = "light" | "dark";

export const THEME_KEY = "tolvane-theme";
export const SIDEBAR_WIDTH_KEY = "tolvane-scanner-sidebar-width-v1";

export const SIDEBAR_MIN_WIDTH = 260;
export const SIDEBAR_MAX_WIDTH = 420;

export function parseThemeMode(text: string | null): ThemeMode {
  return text === "system" || text === "light" || text === "dark" ? text : "dark";
}

export function resolveTheme(mode: ThemeMode, systemPrefersLight: boolean): Theme {
  if (mode === "system") return systemPrefersLight ? "light" : "dark";
  return mode;
}

export function readThemeMode(): ThemeMode {
  return readStorage(THEME_KEY, parseThemeMode, "dark");
}

export function writeThemeMode(mode: ThemeMode): void {
  writeStorage(THEME_KEY, mode);
}

export function clampSidebarWidth(width: number): number {
  return Math.min(SIDEBAR_MAX_WIDTH, Math.max(SIDEBAR_MIN_WIDTH, Math.round(width)));
}

// Number(null) is 0, so an absent key clamps to the minimum like any text that is no number.
export function parseSidebarWidth(text: string | null): number {
  const width = Number(text);
  return Number.isFinite(width) ? clampSidebarWidth(width) : SIDEBAR_MIN_WIDTH;
}

export function readSidebarWidth(): number {
  return readStorage(SIDEBAR_WIDTH_KEY, parseSidebarWidth, SIDEBAR_MIN_WIDTH);
}

export function writeSidebarWidth(width: number): void {
  writeStorage(SIDEBAR_WIDTH_KEY, String(clampSidebarWidth(width)));
}
