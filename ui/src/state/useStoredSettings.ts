// The main and Settings windows' share of the stored settings: another window's change to a
// setting is re-read, and the auth record keeps the two windows signed in alike. The record
// is written only once the sign-in state is known: an early signed-out record would reload a
// signed-in window, whose own record would reload this one, and so on.
import { useEffect, useRef } from "react";
import {
  AUTH_SESSION_STATE_KEY,
  STORED_SETTING_READERS,
  THEME_KEY,
  authRecordAsksReload,
  readThemeMode,
  rewriteLoadedSettings,
  storedSettingForKey,
  writeAuthSessionState,
} from "./settings";
import { useWindowState } from "./windowState";

export function useStoredSettings(signIn: { isLoaded: boolean; isSignedIn: boolean }): void {
  const { dispatch } = useWindowState();
  const { isLoaded, isSignedIn } = signIn;
  const ownSignedIn = useRef<boolean | null>(null);
  ownSignedIn.current = isLoaded ? isSignedIn : null;

  useEffect(() => rewriteLoadedSettings(), []);

  useEffect(() => {
    if (isLoaded) writeAuthSessionState(isSignedIn);
  }, [isLoaded, isSignedIn]);

  useEffect(() => {
    const onStorage = (event: StorageEvent) => {
      if (event.key === THEME_KEY) {
        dispatch({ type: "setThemeMode", themeMode: readThemeMode() });
        return;
      }
      if (event.key === AUTH_SESSION_STATE_KEY) {
        const own = ownSignedIn.current;
        if (own !== null && authRecordAsksReload(event.newValue, own)) window.location.reload();
        return;
      }
      const name = storedSettingForKey(event.key);
      if (name)
        dispatch({
          type: "setSettings",
          settings: { [name]: STORED_SETTING_READERS[name].read() },
        });
    };
    window.addEventListener("storage", onStorage);
    return () => window.removeEventListener("storage", onStorage);
  }, [dispatch]);
}
