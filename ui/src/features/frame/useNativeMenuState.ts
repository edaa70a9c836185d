// Keeps the native menu's signed-in flag and the status-bar glyph in step with the interface.
// Their failures change nothing the user can act on, so they are ignored.
import { useEffect } from "react";
import { setAppMenuState, setMenubarSyncState } from "../../native/commands";
import type { WindowMode } from "../../windowMode";
import { useSignIn } from "../workspace/signIn";

export function useNativeMenuState(mode: WindowMode): void {
  const { isLoaded, isSignedIn } = useSignIn();

  useEffect(() => {
    if (!isLoaded) return;
    setAppMenuState({ isSignedIn }).catch(() => {});
  }, [isLoaded, isSignedIn]);

  useEffect(() => {
    if (mode === "preferences") return;
    setMenubarSyncState({ isPaused: false, isSyncing: false }).catch(() => {});
  }, [mode]);
}
