// The Settings view's computed texts and enabled rules, kept pure so they can be tested alone.
import { NO_WORKSPACE_SERVICE_MESSAGE } from "../../state/hostedSettings";
import type { WorkspacePullStatus } from "../../state/settings";
import { formatCount } from "../../ui/format";

const counted = (count: number, noun: string) =>
  `${formatCount(count)} ${noun}${count === 1 ? "" : "s"}`;

export function pullSummaryText(status: WorkspacePullStatus): string {
  const time = Date.parse(status.lastPulledAt);
  const when = Number.isNaN(time) ? "recently" : new Date(time).toLocaleString();
  let text =
    `Last workspace pull: ${when}. Version ${status.version}; ` +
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

export const CLEAR_HISTORY_NOTE =
  "Clearing local history removes Tolvane scan data from this computer. It does not modify files on your drives or delete cloud data.";

export const NOT_PULLED_NOTE = "Workspace metadata has not been pulled to this computer yet.";
export const JOIN_WORKSPACE_NOTE =
  "Join an active workspace to pull shared metadata to this computer.";

export const UNREACHABLE_WORKSPACE_NOTE =
  "Could not reach the workspace service. Pull will be offered once it answers.";

/** Whether the account's workspace is known: a failed query is no answer. */
export type MembershipReach = "answered" | "unreachable" | "no-service";

/** The note under the pull button; the status must be the one stored for the active workspace. */
export function pullNoteText(
  activeWorkspaceId: string | null,
  status: WorkspacePullStatus | null,
  reach: MembershipReach = "answered",
): string {
  if (reach === "no-service") return NO_WORKSPACE_SERVICE_MESSAGE;
  if (reach === "unreachable") return UNREACHABLE_WORKSPACE_NOTE;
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
