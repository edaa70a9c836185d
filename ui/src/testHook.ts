// Exposes the wrappers and the stored-state modules to the end-to-end tests as
// window.__TOLVANE_TEST__, with the window's current state. Only the automation bundle installs
// it (main.tsx) and publishes the state; the release bundle drops this module.
import * as commands from "./native/commands";
import * as plugins from "./native/plugins";
import * as folderGroups from "./features/duplicates/folderGroups";
import * as fullScanResult from "./features/browser/fullScanResult";
import * as scanSave from "./features/scan/saveLocalScanResult";
import * as scanStore from "./state/scanStore";
import { abortCloudSyncs } from "./features/workspace/cloudSyncClaims";
import * as settings from "./state/settings";
import type { WindowState } from "./state/windowState";

let windowState: WindowState | null = null;
// Every message the window has shown, in order: the status bar may show a job's line instead.
const messages: { text: string; status: string }[] = [];

export function publishWindowState(state: WindowState) {
  windowState = state;
  const last = messages[messages.length - 1];
  if (last?.text !== state.message || last?.status !== state.status) {
    messages.push({ text: state.message, status: state.status });
  }
}

export function installTestHook() {
  Object.defineProperty(window, "__TOLVANE_TEST__", {
    value: {
      commands,
      plugins,
      scanStore,
      scanSave,
      settings,
      // The benchmark runs the folder analysis on a scan's full result in the page itself.
      folderGroups,
      fullScanResult,
      // Drive deletion calls it; the tests call it the same way.
      abortCloudSyncs,
      windowState: () => windowState,
      messages: () => [...messages],
    },
    enumerable: false,
  });
}
