import type { WindowMode } from "./windowMode";

const WINDOW_LABELS: Record<WindowMode, string> = {
  main: "Main window",
  menubar: "Menu-bar window",
  preferences: "Settings window",
};

export function App({ mode }: { mode: WindowMode }) {
  return (
    <main>
      <h1>Tolvane</h1>
      <p data-window-mode={mode}>{WINDOW_LABELS[mode]}</p>
    </main>
  );
}
