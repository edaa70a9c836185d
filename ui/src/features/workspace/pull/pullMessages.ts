// The texts of a workspace pull and of adding a scan to the workspace.
import { commandErrorText } from "../../../native/bridge";
import type { WorkspacePullStatus } from "../../../state/settings";
import { formatCount } from "../../../ui/format";
import type { ExportReading } from "./exportRecords";
import type { ExportRefusal } from "./exportToScanResult";

export const PULL_SIGNED_OUT_MESSAGE =
  "Sign in with your Tolvane account before pulling workspace metadata.";
export const PULL_NO_WORKSPACE_MESSAGE =
  "Join an active workspace before pulling workspace metadata.";
export const PULL_OFFLINE_MESSAGE = "You are offline. Reconnect before pulling workspace metadata.";
export const PULL_NO_TOKEN_MESSAGE = "Sign in before pulling workspace metadata.";
export const PULL_FAILED_MESSAGE = "Could not pull workspace metadata.";

export const SHARE_NO_WORKSPACE_MESSAGE = "Join an active workspace before adding scans to it.";
export const SHARE_SIGNED_OUT_MESSAGE =
  "Sign in with your Tolvane account to add scanner metadata to the workspace.";
export const SHARE_SYNCING_MESSAGE = "This scan is already syncing.";
export const MARKER_NO_TOKEN_MESSAGE = "Sign in before updating workspace drive metadata.";
export const MARKER_UPDATED_MESSAGE = "Workspace marker updated for the web dashboard.";
export const MARKER_NEEDS_SYNC_MESSAGE =
  "This scan needs a workspace sync before it can appear in the web Workspace list.";

export const ADDED_TO_WORKSPACE_TEXT = "Added to workspace";
export const ADD_TO_WORKSPACE_TITLE = "Add to workspace";
export const addToWorkspaceLabel = (displayName: string) => `Add ${displayName} to workspace`;

export const pullingMessage = (workspaceName: string) =>
  `Pulling metadata from ${workspaceName} into the local catalogue.`;

export const upToDateMessage = (workspaceName: string) =>
  `${workspaceName} is already up to date on this computer.`;

/** The answer of the marker call: only "updated" means the dashboard lists the drive. */
export const markerResultMessage = (status: unknown) =>
  status === "updated" ? MARKER_UPDATED_MESSAGE : MARKER_NEEDS_SYNC_MESSAGE;

const wasOrWere = (count: number) => (count === 1 ? " was" : "s were");

export type PullCounts = Pick<
  WorkspacePullStatus,
  | "importedCount"
  | "metadataUpdateCount"
  | "localChangeCount"
  | "staleRemoteCount"
  | "cloudThumbnailCount"
  | "skippedCount"
  | "refusedCount"
>;

export function pullResultMessage(counts: PullCounts): string {
  let text =
    `Pulled ${formatCount(counts.importedCount)} workspace scans and updated ` +
    `${formatCount(counts.metadataUpdateCount)} remote workspace drive details in the local catalogue.`;
  const { localChangeCount, staleRemoteCount, cloudThumbnailCount, skippedCount, refusedCount } =
    counts;
  if (localChangeCount > 0) {
    text += ` ${formatCount(localChangeCount)} local change${wasOrWere(localChangeCount)} already present on this computer.`;
  }
  if (staleRemoteCount > 0) {
    text += ` ${formatCount(staleRemoteCount)} older remote update${wasOrWere(staleRemoteCount)} skipped to keep newer local details.`;
  }
  if (cloudThumbnailCount > 0) {
    const plural = cloudThumbnailCount === 1 ? "" : "s";
    text += ` ${formatCount(cloudThumbnailCount)} cloud preview${plural} available on demand.`;
  }
  if (skippedCount > 0) {
    text += ` ${formatCount(skippedCount)} larger scans were skipped for this first sync pass.`;
  }
  if (refusedCount > 0) {
    text += ` ${formatCount(refusedCount)} workspace scans could not be read and were left out.`;
  }
  return text;
}

/** The error's own text, else the pull's fixed sentence. */
export const pullFailureMessage = (error: unknown) => commandErrorText(error, PULL_FAILED_MESSAGE);

// Diagnostic lines of a pull.
export const SYNC_LOG_PREFIX = "[tolvane sync] ";

export const keptLocalScanLine = (rootPath: string) =>
  `${SYNC_LOG_PREFIX}Kept the scan made on this computer at ${rootPath}; its workspace copy was not saved.`;

type UnreadablePart = Exclude<ExportReading["unreadable"], null>;

/** Why an export was left out: its conversion's refusal, a part the reader refused, or the save. */
export type RefusedExport = ExportRefusal | UnreadablePart | "notSaved";

const REFUSAL_REASONS: Record<RefusedExport, string> = {
  noScanTime: "has no usable scan time",
  unencodableName: "has a workspace or drive name that cannot be encoded",
  unreadableText: "has a name or path that is not valid text",
  export: "is not a record that can be read",
  scan: "has a scan record that cannot be read",
  drive: "has a drive record that cannot be read",
  files: "has a file record that cannot be read",
  notSaved: "was refused by the catalogue",
};

export const refusedExportLine = (
  refusal: RefusedExport,
  cloudScanId: string | null,
  rootPath: string | null,
) =>
  `${SYNC_LOG_PREFIX}Workspace scan ${cloudScanId ?? "(no id)"} of ${rootPath ?? "(no root path)"} ${REFUSAL_REASONS[refusal]}; not saved.`;
