// Exposes the wrappers to the end-to-end tests as window.__TOLVANE_TEST__. Only the automation
// bundle installs it (main.tsx); the release bundle drops this module.
import * as commands from "./native/commands";
import * as plugins from "./native/plugins";

export function installTestHook() {
  Object.defineProperty(window, "__TOLVANE_TEST__", {
    value: { commands, plugins },
    enumerable: false,
  });
}
