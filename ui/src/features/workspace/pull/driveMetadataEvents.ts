// Drive detail changes recorded in the workspace since the last pull, applied to the saved
// scans they name. The writes go without localEdit: a local edit stamps metadataUpdatedAt, and
// the next event would then read as older than details it brought itself.
import {
  driveDetailsOf,
  type CatalogueScanSession,
  type DriveDetails,
} from "../../../native/records";
import type { UpdateCatalogueScanMetadataArgs } from "../../../native/commands";
import type { WorkspaceMetadataEvent } from "./exportRecords";
import { isPulledScanId, workspaceScanId } from "./exportRecords";
import { parseTimeMs } from "./pullTimes";
import { holdsLoneSurrogate } from "./loneSurrogates";

export type DriveMetadataOutcome =
  "not_drive_metadata" | "local_change" | "missing_session" | "stale_remote" | "apply";

export type DriveMetadataSession = Pick<CatalogueScanSession, "id" | "metadataUpdatedAt"> &
  DriveDetails;

/**
 * The saved scans by the id events name them: each by its own id, and a scan made here that
 * has been synced also by "workspace:" and its cloud scan id, so that events for its cloud
 * copy reach it while the copy itself is not saved. A pulled scan of that id comes first.
 */
export function sessionsForEvents<T extends Pick<CatalogueScanSession, "id" | "cloudScanId">>(
  sessions: Iterable<T>,
): Map<string, T> {
  const byId = new Map<string, T>();
  const aliases: T[] = [];
  for (const session of sessions) {
    byId.set(session.id, session);
    if (!isPulledScanId(session.id) && session.cloudScanId) aliases.push(session);
  }
  for (const session of aliases) {
    const key = workspaceScanId(session.cloudScanId!);
    if (!byId.has(key)) byId.set(key, session);
  }
  return byId;
}

/** A scan made here that stayed in place of an export takes the events of the export's scan. */
export function keptScanTakesEvents<T extends Pick<CatalogueScanSession, "id">>(
  sessions: Map<string, T>,
  cloudScanId: string,
  kept: T,
): void {
  const key = workspaceScanId(cloudScanId);
  if (!sessions.has(key)) sessions.set(key, kept);
}

export function classifyDriveMetadataEvent(
  event: WorkspaceMetadataEvent,
  sessions: ReadonlyMap<string, DriveMetadataSession>,
  deviceId: string,
): DriveMetadataOutcome {
  if (
    event.entityType !== "drive" ||
    event.operation !== "update" ||
    typeof event.latestCompletedScanId !== "string"
  ) {
    return "not_drive_metadata";
  }
  if (event.createdByDeviceId === deviceId) return "local_change";
  const session = sessions.get(workspaceScanId(event.latestCompletedScanId));
  if (!session) return "missing_session";
  const editedAt = parseTimeMs(session.metadataUpdatedAt);
  if (typeof event.createdAt === "number" && editedAt > event.createdAt) return "stale_remote";
  return "apply";
}

const TEXT_DETAILS = ["nickname", "notes", "color", "clientName", "workType"] as const;

const isPlainObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

const texts = (list: readonly unknown[]) =>
  list.filter((item): item is string => typeof item === "string");

/**
 * A payload's details over the session's: an absent key keeps the session's value, a text that
 * is not blank replaces it unchanged, anything else clears it; tags come from a list, keeping
 * its texts. A payload that is no object writes the session's own values back.
 */
export function mergeDriveMetadata(payload: unknown, session: DriveMetadataSession): DriveDetails {
  const merged = driveDetailsOf(session);
  if (!isPlainObject(payload)) return merged;
  for (const key of TEXT_DETAILS) {
    if (!Object.hasOwn(payload, key) || payload[key] === undefined) continue;
    const value = payload[key];
    merged[key] = typeof value === "string" && value.trim() !== "" ? value : null;
  }
  if (Array.isArray(payload.tags)) merged.tags = texts(payload.tags);
  return merged;
}

/** The metadata write for a scan: never a local edit. */
export function driveMetadataWrite(
  scanId: string,
  details: DriveDetails,
): UpdateCatalogueScanMetadataArgs {
  return { scanId, ...details, localEdit: false };
}

export interface DriveMetadataCounts {
  metadataUpdateCount: number;
  localChangeCount: number;
  staleRemoteCount: number;
}

/**
 * Applies the events in order through `write` (the catalogue's metadata update), each merged
 * over the session as the previous write answered it. Events of unknown scans, of other kinds
 * and with a payload the catalogue cannot read are skipped uncounted.
 */
export async function applyDriveMetadataEvents<S extends DriveMetadataSession>(
  events: readonly WorkspaceMetadataEvent[],
  sessions: Map<string, S>,
  deviceId: string,
  write: (args: UpdateCatalogueScanMetadataArgs) => Promise<S>,
): Promise<DriveMetadataCounts> {
  const counts: DriveMetadataCounts = {
    metadataUpdateCount: 0,
    localChangeCount: 0,
    staleRemoteCount: 0,
  };
  for (const event of events) {
    const outcome = classifyDriveMetadataEvent(event, sessions, deviceId);
    if (outcome === "local_change") counts.localChangeCount++;
    else if (outcome === "stale_remote") counts.staleRemoteCount++;
    if (outcome !== "apply" || holdsLoneSurrogate(event.payload)) continue;
    const key = workspaceScanId(event.latestCompletedScanId as string);
    const session = sessions.get(key)!;
    const updated = await write(
      driveMetadataWrite(session.id, mergeDriveMetadata(event.payload, session)),
    );
    for (const [id, held] of sessions) if (held.id === session.id) sessions.set(id, updated);
    counts.metadataUpdateCount++;
  }
  return counts;
}
