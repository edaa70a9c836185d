// Software updates in the main window: one automatic check per page load once the initial
// loading is over, manual checks from the menu and the dialog, skip, install and restart.
// The pending update lives in this window's memory only.
import { useCallback, useEffect, useReducer, useRef } from "react";
import { flushSync } from "react-dom";
import { checkForUpdate, downloadAndInstallUpdate, restartApp } from "../../native/plugins";
import { readSkippedAppUpdateVersion, writeSkippedAppUpdateVersion } from "../../state/settings";
import type { WindowMode } from "../../windowMode";
import {
  CHECK_FAILED_FALLBACK,
  INITIAL_UPDATE_STATE,
  UPDATE_CHECK_TIMEOUT_MS,
  updateReducer,
  type UpdatePrompt,
} from "./updatePrompt";

export interface SoftwareUpdateControls {
  prompt: UpdatePrompt | null;
  checkForUpdates: (isManual: boolean) => Promise<void>;
  installUpdate: () => Promise<void>;
  skipUpdateVersion: () => void;
  close: () => void;
}

export function useSoftwareUpdate(mode: WindowMode, isInitialLoading: boolean) {
  const [state, dispatch] = useReducer(updateReducer, INITIAL_UPDATE_STATE);
  const latest = useRef(state);
  latest.current = state;
  const checks = useRef(0);
  const checkedAutomatically = useRef(false);

  const checkForUpdates = useCallback(
    async (isManual: boolean) => {
      if (mode !== "main") return;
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
    [mode],
  );

  const installUpdate = useCallback(async () => {
    const pending = latest.current.pending;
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
  }, [checkForUpdates]);

  const skipUpdateVersion = useCallback(() => {
    const pending = latest.current.pending;
    if (pending) writeSkippedAppUpdateVersion(pending.version);
    dispatch({ type: "closed" });
  }, []);

  const close = useCallback(() => dispatch({ type: "closed" }), []);

  useEffect(() => {
    if (mode !== "main" || isInitialLoading || checkedAutomatically.current) return;
    checkedAutomatically.current = true;
    void checkForUpdates(false);
  }, [mode, isInitialLoading, checkForUpdates]);

  const controls: SoftwareUpdateControls = {
    prompt: state.prompt,
    checkForUpdates,
    installUpdate,
    skipUpdateVersion,
    close,
  };
  return controls;
}
