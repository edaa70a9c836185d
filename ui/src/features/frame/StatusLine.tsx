import { useWindowState } from "../../state/windowState";

export function StatusLine() {
  const { state } = useWindowState();
  return (
    <div className="status-line" role="status" data-status={state.status}>
      {state.message}
    </div>
  );
}
