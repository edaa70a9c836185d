// Menu actions: short texts that a menu item sends to the interface, as the DOM event
// "tolvane-desktop-menu-command" (its detail) and as the native event "desktop-menu-command"
// (its payload). The native side sends each both ways, so an action may run twice in the main
// window; both actions are safe to repeat.
import { useEffect, useRef } from "react";
import type { WindowMode } from "./windowMode";
import { commandErrorText } from "./bridge";
import { openPreferencesWindow } from "./commands";
import { useNativeEvent } from "./events";

export const MENU_COMMAND_DOM_EVENT = "tolvane-desktop-menu-command";
export const MENU_COMMAND_EVENT = "desktop-menu-command";
export const OPEN_SETTINGS_DOM_EVENT = "tolvane-open-settings";
export const OPEN_SETTINGS_FAILED = "Could not open Settings.";

export type MenuAction = "open-settings" | "check-updates";

/** The action a detail or payload asks for; anything but a known text asks for none. */
export function menuActionOf(detail: unknown, mode: WindowMode): MenuAction | null {
  if (detail === "open-settings") return "open-settings";
  // The Settings window never checks for updates.
  if (detail === "check-updates" && mode !== "preferences") return "check-updates";
  return null;
}

export async function openSettings(setMessage: (text: string) => void): Promise<void> {
  try {
    await openPreferencesWindow();
  } catch (error) {
    setMessage(commandErrorText(error, OPEN_SETTINGS_FAILED));
  }
}

/**
 * Runs menu actions in the main and Settings windows: both take the DOM events, the main
 * window also the native event. `checkUpdates` runs "check-updates" (none: ignored).
 */
export function useMenuActions(
  mode: WindowMode,
  setMessage: (text: string) => void,
  checkUpdates?: () => void,
) {
  const run = useRef<(detail: unknown) => void>(() => {});
  run.current = (detail) => {
    const action = menuActionOf(detail, mode);
    if (action === "open-settings") void openSettings(setMessage);
    else if (action === "check-updates") checkUpdates?.();
  };
  const takesDomEvents = mode === "main" || mode === "preferences";

  useEffect(() => {
    if (!takesDomEvents) return;
    const onMenuCommand = (event: Event) => run.current((event as CustomEvent<unknown>).detail);
    const onOpenSettings = () => run.current("open-settings");
    window.addEventListener(MENU_COMMAND_DOM_EVENT, onMenuCommand);
    window.addEventListener(OPEN_SETTINGS_DOM_EVENT, onOpenSettings);
    return () => {
      window.removeEventListener(MENU_COMMAND_DOM_EVENT, onMenuCommand);
      window.removeEventListener(OPEN_SETTINGS_DOM_EVENT, onOpenSettings);
    };
  }, [takesDomEvents]);

  useNativeEvent<unknown>(MENU_COMMAND_EVENT, (payload) => run.current(payload), mode === "main");
}
