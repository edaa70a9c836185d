// Paints the document in a theme mode: data-theme is "light" or "dark" ("system" resolves to the
// desktop's preference and follows its changes while the mode is in force), data-theme-mode the
// mode itself. Answers the function that stops following.
import { resolveTheme, type ThemeMode } from "../state/settings";

const LIGHT_QUERY = "(prefers-color-scheme: light)";

export function applyThemeMode(mode: ThemeMode): () => void {
  const media = window.matchMedia(LIGHT_QUERY);
  const apply = () => {
    const root = document.documentElement;
    root.dataset.theme = resolveTheme(mode, media.matches);
    root.dataset.themeMode = mode;
  };
  apply();
  if (mode !== "system") return () => {};
  media.addEventListener("change", apply);
  return () => media.removeEventListener("change", apply);
}
