// Applies the theme mode to the document, stores it, and follows the system's light or dark
// preference while the mode is "system". Another window's change arrives through
// useStoredSettings.
import { useEffect } from "react";
import { resolveTheme, writeThemeMode } from "../../state/settings";
import { useWindowState } from "../../state/windowState";

const LIGHT_QUERY = "(prefers-color-scheme: light)";

export function useTheme(): void {
  const { state } = useWindowState();
  const mode = state.themeMode;

  useEffect(() => {
    const media = window.matchMedia(LIGHT_QUERY);
    const apply = () => {
      const root = document.documentElement;
      root.dataset.theme = resolveTheme(mode, media.matches);
      root.dataset.themeMode = mode;
    };
    apply();
    writeThemeMode(mode);
    if (mode !== "system") return;
    media.addEventListener("change", apply);
    return () => media.removeEventListener("change", apply);
  }, [mode]);
}
