import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { windowModeFromSearch } from "./windowMode";

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App mode={windowModeFromSearch(window.location.search)} />
    </StrictMode>,
  );
}
