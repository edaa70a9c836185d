import { useRef } from "react";
import { useWindowState } from "../../state/windowState";

// The window's last message, empty until something in this window speaks: the idle line it
// starts with belongs to the main window.
export function SettingsMessageLine() {
  const { state } = useWindowState();
  const first = useRef(state.message);
  const hasSpoken = useRef(false);
  if (state.message !== first.current) hasSpoken.current = true;
  return (
    <p className="settings-message" role="status" data-status={state.status}>
      {hasSpoken.current ? state.message : ""}
    </p>
  );
}
