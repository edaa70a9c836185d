import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { installTestHook } from "./testHook";
import { windowModeFromSearch } from "./windowMode";

if (import.meta.env.MODE === "automation") installTestHook();

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App mode={windowModeFromSearch(window.location.search)} />
    </StrictMode>,
  );
}
