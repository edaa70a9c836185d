// Exposes the wrappers and the stored-state modules to the end-to-end tests as
// window.__TOLVANE_TEST__, with the window's current state. Only the automation bundle installs
// it (main.tsx) and publishes the state (App.tsx); the release bundle drops this module.
import * as commands from "./native/commands";
import * as plugins from "./native/plugins";
import * as folderGroups from "./features/catalogue/folderGroups";
import * as fullScanResult from "./features/catalogue/fullScanResult";
import * as scanSave from "./features/scan/saveLocalScanResult";
import * as scanStore from "./state/scanStore";
import { abortCloudSyncs } from "./features/workspace/cloudSyncClaims";
import * as settings from "./state/settings";
import { createCloudClient } from "./features/workspace/cloudClient";
import { cloudSyncErrorMessage } from "./features/workspace/cloudErrors";
import type { WindowState } from "./state/windowState";

let windowState: WindowState | null = null;

interface LocalSignInActions {
  signIn: (userId: string) => Promise<void>;
  signOut: () => Promise<void>;
}
let localSignIn: LocalSignInActions | null = null;

/** The window's local sign-in, while it is mounted; answers the clean-up. */
export function publishLocalSignIn(actions: LocalSignInActions): () => void {
  localSignIn = actions;
  return () => {
    if (localSignIn === actions) localSignIn = null;
  };
}

function currentLocalSignIn(): LocalSignInActions {
  if (!localSignIn) throw new Error("This window has no local sign-in.");
  return localSignIn;
}
// Every message the window has shown, in order: the status bar may show a job's line instead.
const messages: { text: string; status: string }[] = [];

// Every start and end of a sync this window ran, in order: a sync may start and end between two
// reads of the state, but never between two states.
const syncRuns: { scanId: string; event: "started" | "ended" }[] = [];

export function publishWindowState(state: WindowState) {
  const before = windowState?.cloudSync.activeIds ?? [];
  const after = state.cloudSync.activeIds;
  for (const scanId of after)
    if (!before.includes(scanId)) syncRuns.push({ scanId, event: "started" });
  for (const scanId of before)
    if (!after.includes(scanId)) syncRuns.push({ scanId, event: "ended" });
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
      // The workspace client as the page makes it: its query, mutation and action take a path.
      createCloudClient: (token?: string | null) => createCloudClient(token),
      cloudSyncErrorMessage,
      signIn: (userId: string) => currentLocalSignIn().signIn(userId),
      signOut: () => currentLocalSignIn().signOut(),
      messages: () => [...messages],
      syncRuns: () => [...syncRuns],
    },
    enumerable: false,
  });
}
