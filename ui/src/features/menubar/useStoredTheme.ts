// The menu-bar panel wears the theme the main and Settings windows store, and follows their
// changes: it has no settings of its own.
import { useEffect, useState } from "react";
import { readThemeMode, THEME_KEY } from "../../state/settings";
import { applyThemeMode } from "../../ui/documentTheme";

export function useStoredTheme(): void {
  const [mode, setMode] = useState(readThemeMode);

  useEffect(() => {
    const onStorage = (event: StorageEvent) => {
      // A null key: the whole storage was cleared.
      if (event.key === THEME_KEY || event.key === null) setMode(readThemeMode());
    };
    window.addEventListener("storage", onStorage);
    return () => window.removeEventListener("storage", onStorage);
  }, []);

  useEffect(() => applyThemeMode(mode), [mode]);
}
