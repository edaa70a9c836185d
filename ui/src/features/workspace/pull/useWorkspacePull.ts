// The Settings view's pull: the stored status of the account's workspace (read again whenever
// the workspace changes), whether a pull runs, and the pull itself, whose messages go to the
// window's message line.
import { useCallback, useEffect, useRef, useState } from "react";
import { announceSavedScansChanged } from "../../../state/scanHistoryChannel";
import { readWorkspacePullStatus, type WorkspacePullStatus } from "../../../state/settings";
import { useWindowState } from "../../../state/windowState";
import { useSignIn } from "../signIn";
import type { WorkspaceMembership } from "./exportRecords";
import { pullWorkspaceCatalogue } from "./pullWorkspaceCatalogue";

export interface WorkspacePull {
  status: WorkspacePullStatus | null;
  isRunning: boolean;
  pull: () => Promise<void>;
}

export function useWorkspacePull(membership: WorkspaceMembership | null): WorkspacePull {
  const { state, dispatch, setMessage } = useWindowState();
  const { isSignedIn, getToken } = useSignIn();
  const workspaceId = membership?.workspaceId ?? null;
  const [status, setStatus] = useState<WorkspacePullStatus | null>(null);
  const [isRunning, setRunning] = useState(false);
  const running = useRef(false);

  useEffect(() => {
    setStatus(workspaceId ? readWorkspacePullStatus(workspaceId) : null);
  }, [workspaceId]);

  const latest = useRef({ membership, isSignedIn, isOnline: state.isOnline, getToken });
  latest.current = { membership, isSignedIn, isOnline: state.isOnline, getToken };

  const pull = useCallback(async () => {
    if (running.current) return;
    running.current = true;
    setRunning(true);
    try {
      const pulled = await pullWorkspaceCatalogue({
        ...latest.current,
        setMessage,
        setSavedScans: (savedScans) => dispatch({ type: "setSavedScans", savedScans }),
        onStatus: setStatus,
      });
      // The main window lists what this pull saved or changed.
      if (pulled && pulled.importedCount + pulled.metadataUpdateCount > 0) {
        announceSavedScansChanged();
      }
    } finally {
      running.current = false;
      setRunning(false);
    }
  }, [dispatch, setMessage]);

  return { status, isRunning, pull };
}
