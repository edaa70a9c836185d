// Keeps the native menu's signed-in flag in step with the interface (the uploads set the
// status-bar glyph). Its failures change nothing the user can act on, so they are ignored.
import { useEffect } from "react";
import { setAppMenuState } from "../../native/commands";
import { useSignIn } from "../workspace/signIn";

export function useNativeMenuState(): void {
  const { isLoaded, isSignedIn } = useSignIn();

  useEffect(() => {
    if (!isLoaded) return;
    setAppMenuState({ isSignedIn }).catch(() => {});
  }, [isLoaded, isSignedIn]);
}
