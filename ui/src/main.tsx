import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "@fontsource-variable/mona-sans/wght.css";
import "./styles.css";
import { App } from "./App";
import { removeSplash } from "./features/frame/splash";
import { isFolderGroupsWorker, serveFolderGroups } from "./features/catalogue/folderGroupsWorker";
import { CSV_EXPORT_WORKER, serveCsvExport } from "./features/browser/csvExportWorker";
import { readTestWorkspaceSettings } from "./native/testCommands";
import { applyTestWorkspaceSettings } from "./state/hostedSettings";
import { installTestHook } from "./testHook";
import { windowModeFromSearch } from "./native/windowMode";

// The bundle's one script also runs the workers, which have no window: the CSV export's by its
// name, the folder analysis's otherwise.
if (!isFolderGroupsWorker()) void startWindow();
else if (self.name === CSV_EXPORT_WORKER) serveCsvExport(self);
else serveFolderGroups(self);

async function startWindow() {
  // Windows opened with a mode never show the splash; the main window hides it once loaded.
  if (new URLSearchParams(window.location.search).get("mode")) removeSplash();

  if (import.meta.env.MODE === "automation") {
    installTestHook();
    // The test's workspace stand-in, known before the sign-in is chosen; none without a bridge.
    applyTestWorkspaceSettings(await readTestWorkspaceSettings().catch(() => null));
  }

  const root = document.getElementById("root");
  if (root) {
    createRoot(root).render(
      <StrictMode>
        <App mode={windowModeFromSearch(window.location.search)} />
      </StrictMode>,
    );
  }
}
