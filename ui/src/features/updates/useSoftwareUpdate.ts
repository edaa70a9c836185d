// Software updates in the main window: one automatic check per page load once the initial
// loading is over, manual checks from the menu and the dialog, skip, install and restart.
// The pending update lives in this window's memory only, in a store the dialog subscribes to.
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { flushSync } from "react-dom";
import { checkForUpdate, downloadAndInstallUpdate, restartApp } from "../../native/plugins";
import { readSkippedAppUpdateVersion, writeSkippedAppUpdateVersion } from "../../state/settings";
import type { WindowMode } from "../../native/windowMode";
import {
  CHECK_FAILED_FALLBACK,
  isInstalling,
  UPDATE_CHECK_TIMEOUT_MS,
  type UpdatePrompt,
} from "./updatePrompt";
import { createUpdateStore, type UpdateStore } from "./updateStore";

export interface SoftwareUpdateControls {
  store: UpdateStore;
  checkForUpdates: (isManual: boolean) => Promise<void>;
  installUpdate: () => Promise<void>;
  skipUpdateVersion: () => void;
  close: () => void;
}

export function useSoftwareUpdate(mode: WindowMode, isInitialLoading: boolean) {
  const [store] = useState(createUpdateStore);
  const { dispatch } = store;
  const checks = useRef(0);
  const checkedAutomatically = useRef(false);

  const checkForUpdates = useCallback(
    async (isManual: boolean) => {
      if (mode !== "main" || isInstalling(store.getState().prompt)) return;
      const check = ++checks.current;
      // Shown before the plug-in is asked: a quick failure would otherwise land in the same
      // render and the user would never see that a check ran.
      if (isManual) flushSync(() => dispatch({ type: "checkStarted", check, isManual }));
      else dispatch({ type: "checkStarted", check, isManual });
      try {
        const update = await checkForUpdate({ timeout: UPDATE_CHECK_TIMEOUT_MS });
        const skippedVersion = readSkippedAppUpdateVersion();
        dispatch({ type: "checkAnswered", check, isManual, update, skippedVersion });
      } catch (error) {
        dispatch({ type: "checkFailed", check, isManual, error });
        if (!isManual) console.warn(CHECK_FAILED_FALLBACK, error);
      }
    },
    [mode, store, dispatch],
  );

  const installUpdate = useCallback(async () => {
    const pending = store.getState().pending;
    if (!pending) {
      await checkForUpdates(true);
      return;
    }
    dispatch({ type: "installStarted" });
    try {
      await downloadAndInstallUpdate({
        rid: pending.rid,
        onEvent: (message) => dispatch({ type: "installMessage", message }),
      });
      dispatch({ type: "installed" });
      await restartApp();
    } catch (error) {
      dispatch({ type: "installFailed", error });
    }
  }, [store, dispatch, checkForUpdates]);

  const skipUpdateVersion = useCallback(() => {
    const pending = store.getState().pending;
    if (pending) writeSkippedAppUpdateVersion(pending.version);
    dispatch({ type: "closed" });
  }, [store, dispatch]);

  const close = useCallback(() => dispatch({ type: "closed" }), [dispatch]);

  useEffect(() => {
    if (mode !== "main" || isInitialLoading || checkedAutomatically.current) return;
    checkedAutomatically.current = true;
    void checkForUpdates(false);
  }, [mode, isInitialLoading, checkForUpdates]);

  return useMemo<SoftwareUpdateControls>(
    () => ({ store, checkForUpdates, installUpdate, skipUpdateVersion, close }),
    [store, checkForUpdates, installUpdate, skipUpdateVersion, close],
  );
}

/** The dialog's prompt, read where it is shown. */
export function useUpdatePrompt({ store }: SoftwareUpdateControls): UpdatePrompt | null {
  return useSyncExternalStore(store.subscribe, () => store.getState().prompt);
}
