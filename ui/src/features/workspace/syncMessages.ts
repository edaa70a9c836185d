// The texts of a scan upload: progress details and the status line made from them, the pause
// texts, the results, and the titles of the cloud buttons by sync state.
import type { CatalogueDuplicateSummary } from "../../native/records";
import { formatBytes, formatCount, formatDuration } from "../../ui/format";

export interface WorkspaceDestination {
  workspaceId: string;
  workspaceName: string;
}

export type { SyncProgress, SyncStage } from "../../state/syncProgress";
import type { SyncProgress } from "../../state/syncProgress";

export type CloudSyncPauseReason = "user" | "local-work";

/** How messages name where a sync goes: the user's own cloud when there is no destination. */
export function destinationLabel(destination: WorkspaceDestination | null | undefined): string {
  return destination ? `${destination.workspaceName} workspace` : "Cloud Add-on";
}

export const SIGN_IN_BEFORE_SYNC_TEXT =
  "Sign in with your Tolvane account before syncing scanner metadata to Cloud.";
export const OFFLINE_BEFORE_SYNC_TEXT =
  "You are offline. Reconnect before syncing scanner metadata.";
export const NO_LOCAL_SCAN_RESULT_TEXT = "Could not find local scan results for this session.";
export const SIGN_IN_TO_SYNC_TEXT =
  "Sign in with your Tolvane account to sync scanner metadata to Cloud.";
export const OFFLINE_TO_SYNC_TEXT = "You are offline. Reconnect to enable cloud sync.";
export const ALL_SCANS_SYNCING_TEXT = "All local scans are currently syncing.";
export const SIGN_IN_BEFORE_SYNC_ALL_TEXT =
  "Sign in with your Tolvane account before syncing local scans.";
export const OFFLINE_BEFORE_SYNC_ALL_TEXT =
  "You are offline. Reconnect before syncing local scans.";
export const RESUMING_SYNC_TEXT = "Resuming cloud sync.";
export const SYNC_CANCELLED_TEXT =
  "Sync cancelled. Local scan is still available, and partial Convex metadata was cleaned up.";
// From scans:complete on nothing is undone, so the cleaned-up text would be false.
export const SYNC_CANCELLED_AFTER_COMPLETE_TEXT =
  "Sync cancelled. Local scan is still available. Its cloud metadata was already complete and stays.";

export const cancelledSyncMessage = (metadataComplete: boolean) =>
  metadataComplete ? SYNC_CANCELLED_AFTER_COMPLETE_TEXT : SYNC_CANCELLED_TEXT;

export const preparingSyncDetail = (destination: WorkspaceDestination | null | undefined) =>
  `Preparing ${destinationLabel(destination)} sync.`;

export const syncStartedMessage = (destination: WorkspaceDestination | null | undefined) =>
  `Syncing catalogue metadata to ${destinationLabel(destination)} in the background.`;

export const UPLOADING_METADATA_DETAIL = "Uploading file and folder metadata.";
export const MARKING_COMPLETE_DETAIL =
  "Marking cloud scan complete before optional thumbnail upload.";
export const CLEANUP_DETAIL = "Cleaning up replaced cloud scan records.";

export const metadataBatchDetail = (batchNumber: number) => `Metadata batch ${batchNumber}`;

export const duplicatesDetail = (fileGroups: number, folderGroups: number) =>
  `${formatCount(fileGroups)} file groups, ${formatCount(folderGroups)} folder groups.`;

export const fileGroupBatchDetail = (sent: number, total: number) =>
  `File duplicate groups ${formatCount(sent)} of ${formatCount(total)}.`;

export const folderGroupBatchDetail = (sent: number, total: number) =>
  `Folder duplicate groups ${formatCount(sent)} of ${formatCount(total)}.`;

/** The status line while a sync runs, from its latest progress. */
export function syncProgressMessage(progress: SyncProgress): string {
  const { uploaded, total } = progress;
  switch (progress.stage) {
    case "metadata":
      return `Uploaded ${formatCount(uploaded)} of ${formatCount(total)} metadata entries.`;
    case "duplicates": {
      const share =
        total > 0
          ? `${formatCount(uploaded)} of ${formatCount(total)} (${Math.round((uploaded / total) * 100)}%)`
          : "preparing";
      return `Cloud sync: uploading duplicate summaries ${share}. ${progress.detail}`.trim();
    }
    case "complete":
      return "Cloud metadata is ready. Uploading cloud thumbnails in the background if enabled.";
    case "thumbnails":
      return thumbnailProgressMessage(progress);
    default:
      return "Cloud sync: cleaning up older cloud records.";
  }
}

function thumbnailProgressMessage(progress: SyncProgress): string {
  const above0 = (value: number | undefined): value is number => value !== undefined && value > 0;
  let text = `Cloud thumbnails: processed ${formatCount(progress.uploaded)} of ${formatCount(progress.total)} candidates `;
  if (typeof progress.uploadedBytes === "number") {
    text += ` (${formatBytes(progress.uploadedBytes)} new uploads)`;
  }
  if (above0(progress.reused)) text += `, ${formatCount(progress.reused)} reused`;
  if (above0(progress.skipped)) text += `, ${formatCount(progress.skipped)} no local thumbnail`;
  if (above0(progress.failed)) text += `, ${formatCount(progress.failed)} failed`;
  if (above0(progress.retries)) text += `, ${formatCount(progress.retries)} retries`;
  if (above0(progress.ratePerSecond)) text += `, ${progress.ratePerSecond.toFixed(1)}/sec`;
  if (typeof progress.estimatedRemainingSeconds === "number") {
    text += `, about ${formatDuration(progress.estimatedRemainingSeconds)} remaining`;
  }
  return `${text}.`;
}

/** What a sync uploaded, with the duplicates found, for the message when it ends. */
export function syncResultSummary(entryCount: number, summary: CatalogueDuplicateSummary): string {
  let text = `Synced ${formatCount(entryCount)} metadata entries to the cloud.`;
  if (summary.duplicateGroupCount > 0) {
    text +=
      ` Likely duplicates: ${formatCount(summary.duplicateFileCount)} files across` +
      ` ${formatCount(summary.duplicateGroupCount)} groups, approx` +
      ` ${formatBytes(summary.duplicateWastedBytes)} wasted.`;
  }
  if (summary.duplicateFolderGroupCount > 0) {
    text +=
      ` Exact folder duplicates: ${formatCount(summary.duplicateFolderGroupCount)} groups, approx` +
      ` ${formatBytes(summary.duplicateFolderWastedBytes)} grouped waste.`;
  }
  return text;
}

export const syncSucceededMessage = (
  resultSummary: string,
  destination: WorkspaceDestination | null | undefined,
) => `${resultSummary} Synced to ${destinationLabel(destination)}.`;

export interface SyncAllOutcome {
  /** The status the sync ended with; null when it was refused before it began. */
  status: string | null;
  message: string;
}

/** Counts only the syncs that ended "synced"; the first one that did not adds its message. */
export function syncAllResultMessage(outcomes: readonly SyncAllOutcome[]): string {
  const synced = outcomes.filter((outcome) => outcome.status === "synced").length;
  const text = `Synced ${formatCount(synced)} local scans to Tolvane Cloud.`;
  const failure = outcomes.find((outcome) => outcome.status !== "synced");
  return failure ? `${text} ${failure.message}` : text;
}

const LOCAL_WORK_PAUSED_DETAIL = "Paused while Tolvane scans or generates local previews.";
const USER_PAUSED_DETAIL = "Paused. Click the cloud icon or Resume sync to continue.";

/** The progress detail of a paused sync: by the reason asked, or while waiting by its reasons. */
export const pausedSyncDetail = (localWork: boolean) =>
  localWork ? LOCAL_WORK_PAUSED_DETAIL : USER_PAUSED_DETAIL;

export const pauseRequestedMessage = (reason: CloudSyncPauseReason) =>
  reason === "local-work"
    ? "Cloud sync will pause while local scanning or preview generation finishes."
    : "Cloud sync will pause after the current batch finishes.";

export const pausedSyncMessage = (localWork: boolean) =>
  localWork
    ? "Cloud sync paused while local scanning or preview generation finishes."
    : "Cloud sync paused. Click the cloud icon or Resume sync to continue.";

export interface CloudButtonState {
  /** This scan's sync runs in this window. */
  running: boolean;
  paused: boolean;
  pausedByLocalWorkOnly: boolean;
  syncStatus: string;
  cloudScanId: string | null;
  offline: boolean;
}

export type CloudButtonPlace = "toolbar" | "tile";

export const TOOLBAR_CLOUD_LABEL = "Sync to Tolvane Cloud";
export const TILE_CLOUD_TEXT = "Sync to cloud";
/** The tile's accessible name; its visible text is TILE_CLOUD_TEXT, short beside a long name. */
export const tileCloudLabel = (driveName: string) => `Sync ${driveName} to cloud`;

/** The cloud button's title: the first row of the table that matches wins. */
export function cloudButtonTitle(place: CloudButtonPlace, state: CloudButtonState): string {
  if (state.running) {
    if (state.pausedByLocalWorkOnly)
      return "Cloud sync paused while scanning. Click to keep paused.";
    return state.paused ? "Resume cloud sync" : "Pause cloud sync";
  }
  if (state.syncStatus === "paused") return "Resume paused cloud sync";
  if (state.syncStatus === "interrupted") return "Resume interrupted cloud sync";
  if (place === "tile" && state.offline) return "Offline - reconnect to sync";
  if (state.syncStatus === "synced" && state.cloudScanId) {
    return place === "toolbar" ? "Re-sync to Tolvane Cloud" : "Re-sync this local scan to cloud";
  }
  if (state.syncStatus === "synced") return "Re-sync to verify this cloud copy";
  return place === "toolbar" ? TOOLBAR_CLOUD_LABEL : TILE_CLOUD_TEXT;
}

export function isCloudButtonActive(state: CloudButtonState): boolean {
  if (state.running) return true;
  if (state.syncStatus === "synced") return state.cloudScanId !== null && state.cloudScanId !== "";
  return ["paused", "interrupted", "syncing"].includes(state.syncStatus);
}

export function isCloudButtonDisabled(
  place: CloudButtonPlace,
  state: { running: boolean; scanRunning: boolean; offline: boolean },
): boolean {
  if (state.running) return false;
  return state.scanRunning || (place === "tile" && state.offline);
}

/** The status bar's button for the first running sync. */
export function statusBarSyncButton(state: { paused: boolean; pausedByLocalWorkOnly: boolean }) {
  if (state.pausedByLocalWorkOnly) return { title: "Keep paused", label: "Keep cloud sync paused" };
  if (state.paused) return { title: "Resume sync", label: "Resume cloud sync" };
  return { title: "Pause sync", label: "Pause cloud sync" };
}

export const CLOUD_SIGN_IN_DIALOG = {
  label: "Tolvane Cloud",
  title: "Sync this catalogue to Tolvane Cloud",
  text: "Cloud keeps your scanned drive metadata available in the web dashboard so you can search your catalogue even when the drive is unplugged. Original files stay local.",
  dismiss: "Not now",
  signIn: "Sign in",
} as const;
