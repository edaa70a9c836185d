// Exposes the wrappers and the stored-state modules to the end-to-end tests as
// window.__TOLVANE_TEST__, with the window's current state. Only the automation bundle installs
// it (main.tsx) and publishes the state; the release bundle drops this module.
import * as commands from "./native/commands";
import * as plugins from "./native/plugins";
import * as scanStore from "./state/scanStore";
import * as settings from "./state/settings";
import type { WindowState } from "./state/windowState";

let windowState: WindowState | null = null;

export function publishWindowState(state: WindowState) {
  windowState = state;
}

export function installTestHook() {
  Object.defineProperty(window, "__TOLVANE_TEST__", {
    value: { commands, plugins, scanStore, settings, windowState: () => windowState },
    enumerable: false,
  });
}
