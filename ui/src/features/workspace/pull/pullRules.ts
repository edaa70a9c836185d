// The pull's decisions that need no service: when it may start, what it saves with each scan,
// and the status it stores.
import type { CatalogueScanSession, DriveDetails } from "../../../native/records";
import type { WorkspacePullStatus } from "../../../state/settings";
import type { WorkspaceCatalogueExport } from "../services";
import type { WorkspaceExport, WorkspaceMembership } from "./exportRecords";
import {
  type PullCounts,
  PULL_NO_TOKEN_MESSAGE,
  PULL_NO_WORKSPACE_MESSAGE,
  PULL_OFFLINE_MESSAGE,
  PULL_SIGNED_OUT_MESSAGE,
} from "./pullMessages";
import { isoFromMs, parseTimeMs } from "./pullTimes";

export const PULL_MAX_ENTRIES = 5000;

export interface PullConditions {
  isSignedIn: boolean;
  hasWorkspace: boolean;
  isOnline: boolean;
  /** Unknown until the sign-in client has been asked, after the other three pass. */
  hasToken?: boolean;
}

/** The first refusal that stops a pull, in the order they are checked, else null. */
export function pullRefusal(conditions: PullConditions): string | null {
  if (!conditions.isSignedIn) return PULL_SIGNED_OUT_MESSAGE;
  if (!conditions.hasWorkspace) return PULL_NO_WORKSPACE_MESSAGE;
  if (!conditions.isOnline) return PULL_OFFLINE_MESSAGE;
  if (conditions.hasToken === false) return PULL_NO_TOKEN_MESSAGE;
  return null;
}

export const pullQueryArgs = (deviceId: string, sinceVersion: number) => ({
  deviceId,
  maxEntries: PULL_MAX_ENTRIES,
  sinceVersion,
});

export const pullAcknowledgeArgs = (deviceId: string, lastPulledVersion: number) => ({
  deviceId,
  lastPulledVersion,
});

export const isNothingNew = (
  answer: Pick<WorkspaceCatalogueExport, "events" | "exports" | "skipped">,
) => answer.events.length === 0 && answer.exports.length === 0 && answer.skipped.length === 0;

export const NO_PULL_COUNTS: PullCounts = {
  cloudThumbnailCount: 0,
  importedCount: 0,
  localChangeCount: 0,
  metadataUpdateCount: 0,
  staleRemoteCount: 0,
  skippedCount: 0,
  refusedCount: 0,
};

/**
 * The status a pull stores. The version never goes below the one the pull asked from: an older
 * answer would have the next pull fetch again what this one saved.
 */
export function pullStatus(
  counts: PullCounts,
  versions: { latest: number; since: number },
  membership: WorkspaceMembership,
  nowMs: number,
): WorkspacePullStatus {
  const latest = Number.isFinite(versions.latest) ? Math.floor(versions.latest) : 0;
  const version = Math.max(0, versions.since, latest);
  return {
    ...counts,
    lastPulledAt: new Date(nowMs).toISOString(),
    version,
    workspaceId: membership.workspaceId,
    workspaceName: membership.workspaceName,
  };
}

const textOrNull = (value: unknown) => (typeof value === "string" ? value : null);

/** The details a pulled scan is saved with: the drive's nickname, else its name. */
export function workspaceDriveDetails(drive: WorkspaceExport["drive"]): DriveDetails {
  const nickname = textOrNull(drive.nickname);
  return {
    nickname: nickname !== null && nickname.trim() !== "" ? nickname : drive.name,
    notes: textOrNull(drive.notes),
    tags: Array.isArray(drive.tags)
      ? drive.tags.filter((tag): tag is string => typeof tag === "string")
      : [],
    color: textOrNull(drive.color),
    clientName: textOrNull(drive.clientName),
    workType: textOrNull(drive.workType),
  };
}

export interface WorkspaceCloudFields {
  cloudDriveId: string;
  cloudScanId: string;
  cloudSyncedAt: string;
}

/** completedAt, else now, as the cloud sync time. */
export function workspaceCloudFields(entry: WorkspaceExport, nowMs: number): WorkspaceCloudFields {
  return {
    cloudDriveId: entry.drive._id,
    cloudScanId: entry.scan._id,
    cloudSyncedAt: isoFromMs(entry.scan.completedAt) ?? new Date(nowMs).toISOString(),
  };
}

/** The refreshed saved scans with any imported one they lack, newest saved first. */
export function withImportedSessions<T extends Pick<CatalogueScanSession, "id" | "savedAt">>(
  refreshed: readonly T[],
  imported: readonly T[],
): T[] {
  const byId = new Map<string, T>();
  for (const session of [...refreshed, ...imported]) {
    if (!byId.has(session.id)) byId.set(session.id, session);
  }
  const savedMs = (session: T) => parseTimeMs(session.savedAt) || 0;
  return [...byId.values()].sort((a, b) => savedMs(b) - savedMs(a));
}
