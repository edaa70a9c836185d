// Applies the theme mode to the document and to the native surfaces (menus, the About box, the
// window frames), and stores it. Another window's change arrives through useStoredSettings.
import { useEffect } from "react";
import { setAppTheme } from "../../native/commands";
import { writeThemeMode } from "../../state/settings";
import { useWindowState } from "../../state/windowState";
import { applyThemeMode } from "../../ui/documentTheme";

export function useTheme(): void {
  const { state } = useWindowState();
  const mode = state.themeMode;

  useEffect(() => {
    const stopFollowing = applyThemeMode(mode);
    writeThemeMode(mode);
    // The native side keeps its start-up look when it cannot be told.
    setAppTheme(mode).catch(() => {});
    return stopFollowing;
  }, [mode]);
}
