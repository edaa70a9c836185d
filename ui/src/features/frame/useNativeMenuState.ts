// Keeps the native menu's signed-in flag in step with the interface (the uploads set the
// status-bar glyph); without a workspace service its sign-in item is off. Its failures change nothing the user can act on, so they are ignored.
import { useEffect } from "react";
import { setAppMenuState } from "../../native/commands";
import { useSignIn } from "../workspace/signIn";

export function useNativeMenuState(): void {
  const { isLoaded, isSignedIn, kind } = useSignIn();
  const hasWorkspaceService = kind !== "none";

  useEffect(() => {
    if (!isLoaded) return;
    setAppMenuState({ isSignedIn, hasWorkspaceService }).catch(() => {});
  }, [isLoaded, isSignedIn, hasWorkspaceService]);
}
