import { isScanPathConnected } from "../../state/paths";
import { useWindowState } from "../../state/windowState";
import type { DuplicateRescan } from "./useDuplicateRescan";

export function RescanButton({
  label,
  rootPath,
  busy,
  rescan,
}: {
  label: string;
  rootPath: string;
  busy: boolean;
  rescan: DuplicateRescan;
}) {
  const { state } = useWindowState();
  const connected = isScanPathConnected(rootPath, state.mountedDrives);
  return (
    <button
      type="button"
      disabled={busy || !connected || rescan.rescanning}
      title={connected ? label : "Reconnect this drive to rescan"}
      onClick={() => void rescan.rescan()}
    >
      {label}
    </button>
  );
}
