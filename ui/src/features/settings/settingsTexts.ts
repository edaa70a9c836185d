// The Settings view's computed texts and enabled rules, kept pure so they can be tested alone.
import type { WorkspacePullStatus } from "../../state/settings";
import { formatCount } from "../../ui/format";

const counted = (count: number, noun: string) =>
  `${formatCount(count)} ${noun}${count === 1 ? "" : "s"}`;

export function pullSummaryText(status: WorkspacePullStatus): string {
  const time = Date.parse(status.lastPulledAt);
  const when = Number.isNaN(time) ? "recently" : new Date(time).toLocaleString();
  let text =
    `Last workspace pull: ${when}. Version ${formatCount(status.version)}; ` +
    `${counted(status.importedCount, "scan")} imported, ` +
    `${counted(status.metadataUpdateCount, "remote metadata update")} applied`;
  if (status.cloudThumbnailCount > 0)
    text += `, ${counted(status.cloudThumbnailCount, "cloud preview")} available on demand`;
  if (status.localChangeCount > 0)
    text += `, ${counted(status.localChangeCount, "local change")} already present`;
  if (status.staleRemoteCount > 0)
    text += `, ${counted(status.staleRemoteCount, "older remote update")} skipped`;
  if (status.skippedCount > 0) text += `, ${formatCount(status.skippedCount)} skipped`;
  return `${text}.`;
}

export const NOT_PULLED_NOTE = "Workspace metadata has not been pulled to this computer yet.";
export const JOIN_WORKSPACE_NOTE =
  "Join an active workspace to pull shared metadata to this computer.";

/** The note under the pull button; the status must be the one stored for the active workspace. */
export function pullNoteText(
  activeWorkspaceId: string | null,
  status: WorkspacePullStatus | null,
): string {
  if (activeWorkspaceId === null) return JOIN_WORKSPACE_NOTE;
  if (status && status.workspaceId === activeWorkspaceId) return pullSummaryText(status);
  return NOT_PULLED_NOTE;
}

export interface CloudControlsEnabled {
  /** The two sync switches and the sync-all button. */
  sync: boolean;
  pull: boolean;
}

export function cloudControlsEnabled(
  isSignedIn: boolean,
  isOnline: boolean,
  hasActiveWorkspace: boolean,
): CloudControlsEnabled {
  const sync = isSignedIn && isOnline;
  return { sync, pull: sync && hasActiveWorkspace };
}
