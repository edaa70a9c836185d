// The workspace pull: everything since the version this device last acknowledged is saved as
// local "synced" scans, the drive detail events are applied, and the version is acknowledged.
// An export that cannot be read or saved is left out and counted; the pull goes on. Only a
// failure of the query, the acknowledgement or the catalogue itself fails the pull: that
// acknowledges nothing, so the next pull asks for the same range again; scans saved before it
// stay.
import { listCatalogueScanSessions, updateCatalogueScanMetadata } from "../../../native/commands";
import type { CatalogueScanSession } from "../../../native/records";
import {
  readDeviceId,
  readWorkspacePullVersion,
  writeWorkspacePullStatus,
  writeWorkspacePullVersion,
  type WorkspacePullStatus,
} from "../../../state/settings";
import { rememberFullScanResult } from "../../catalogue/scanCaches";
import { perfLine } from "../../../ui/perf";
import { createCloudClient } from "../cloudClient";
import { cloudErrorDetail, logCloudSync } from "../cloudErrors";
import * as services from "../services";
import {
  applyDriveMetadataEvents,
  keptScanTakesEvents,
  sessionsForEvents,
} from "./driveMetadataEvents";
import type { WorkspaceMembership } from "./exportRecords";
import { readMetadataEvent, readWorkspaceExport, workspaceScanId } from "./exportRecords";
import { cloudThumbnailCount, workspaceExportToScanResult } from "./exportToScanResult";
import { localScanKeptOverExport } from "./localScanRules";
import {
  keptLocalScanLine,
  pullFailureMessage,
  pullingMessage,
  pullResultMessage,
  refusedExportLine,
  type RefusedExport,
  upToDateMessage,
} from "./pullMessages";
import {
  isNothingNew,
  NO_PULL_COUNTS,
  pullAcknowledgeArgs,
  pullQueryArgs,
  pullRefusal,
  pullStatus,
  withImportedSessions,
  workspaceCloudFields,
  workspaceDriveDetails,
} from "./pullRules";
import { saveWorkspaceScan } from "./saveWorkspaceScan";

export interface PullHost {
  membership: WorkspaceMembership | null;
  isSignedIn: boolean;
  isOnline: boolean;
  getToken: () => Promise<string | null | undefined>;
  setMessage: (text: string) => void;
  /** The refreshed saved scans. */
  setSavedScans: (sessions: CatalogueScanSession[]) => void;
  /** The status just stored. */
  onStatus: (status: WorkspacePullStatus) => void;
}

const nextFrame = () => new Promise((resolve) => requestAnimationFrame(resolve));

// Milliseconds per stage, summed over the exports, written as "[tolvane perf] " lines.
function stageClock() {
  const spent = new Map<string, number>();
  return {
    async time<T>(stage: string, work: () => T | Promise<T>): Promise<T> {
      const started = performance.now();
      try {
        return await work();
      } finally {
        spent.set(stage, (spent.get(stage) ?? 0) + performance.now() - started);
      }
    },
    log(detail: string) {
      for (const [stage, ms] of spent)
        console.info(perfLine(`workspace pull ${stage}`, ms, detail));
    },
  };
}

// The catalogue's refusal of an argument: the export's content, not the catalogue, is at fault.
const isArgumentRefusal = (error: unknown) =>
  typeof error === "string" && error.startsWith("Invalid argument ");

/** Answers the stored status, or null when the pull was refused or failed. */
export async function pullWorkspaceCatalogue(host: PullHost): Promise<WorkspacePullStatus | null> {
  const { membership, setMessage } = host;
  const refusal = pullRefusal({
    isSignedIn: host.isSignedIn,
    hasWorkspace: membership !== null,
    isOnline: host.isOnline,
  });
  if (refusal || !membership) {
    setMessage(refusal ?? "");
    return null;
  }
  let token: string | null | undefined;
  try {
    token = await host.getToken();
  } catch {
    token = null;
  }
  const noToken = pullRefusal({
    isSignedIn: true,
    hasWorkspace: true,
    isOnline: true,
    hasToken: !!token,
  });
  if (noToken || !token) {
    setMessage(noToken ?? "");
    return null;
  }
  const { workspaceId, workspaceName } = membership;
  setMessage(pullingMessage(workspaceName));
  await nextFrame();
  await nextFrame();
  try {
    const deviceId = readDeviceId();
    const client = createCloudClient(token);
    const clock = stageClock();
    const since = readWorkspacePullVersion(workspaceId);
    const answer = await clock.time("query", () =>
      services.workspaceCatalogueExport(client, pullQueryArgs(deviceId, since)),
    );
    const versions = { latest: answer.latestVersion, since };
    const saved = await listCatalogueScanSessions();
    const acknowledge = async (status: WorkspacePullStatus) => {
      await services.acknowledgeWorkspaceCataloguePull(
        client,
        pullAcknowledgeArgs(deviceId, status.version),
      );
      writeWorkspacePullVersion(workspaceId, status.version);
      writeWorkspacePullStatus(status);
      host.onStatus(status);
    };

    if (isNothingNew(answer)) {
      const status = pullStatus(NO_PULL_COUNTS, versions, membership, Date.now());
      await acknowledge(status);
      setMessage(upToDateMessage(workspaceName));
      return status;
    }

    const sessions = sessionsForEvents(saved);
    // The scans the next export's root and replacement rules see, the pulled ones included.
    let current: CatalogueScanSession[] = [...saved];
    const imported: CatalogueScanSession[] = [];
    let thumbnails = 0;
    let refused = 0;
    const refuse = (why: RefusedExport, cloudScanId: string | null, rootPath: string | null) => {
      console.info(refusedExportLine(why, cloudScanId, rootPath));
      refused++;
    };
    for (const item of answer.exports) {
      const reading = readWorkspaceExport(item);
      if (reading.entry === null) {
        refuse(reading.unreadable, reading.cloudScanId, reading.rootPath);
        continue;
      }
      const { entry } = reading;
      const cloudScanId = entry.scan._id;
      const converted = await clock.time("convert", () =>
        workspaceExportToScanResult(entry, workspaceName, current),
      );
      if (converted.refusal !== null) {
        refuse(converted.refusal, cloudScanId, entry.scan.rootPath);
        continue;
      }
      const { result, scanTimeMs } = converted;
      const kept = localScanKeptOverExport(cloudScanId, result, scanTimeMs, current);
      if (kept) {
        console.info(keptLocalScanLine(result.rootPath));
        keptScanTakesEvents(sessions, cloudScanId, kept);
        continue;
      }
      const scanId = workspaceScanId(cloudScanId);
      // One text for the import and the browser's cache: entries first, as both read it.
      const resultText = await clock.time("write", () => JSON.stringify(result));
      let session: CatalogueScanSession;
      try {
        session = await saveWorkspaceScan(
          scanId,
          result,
          resultText,
          workspaceDriveDetails(entry.drive),
          workspaceCloudFields(entry, Date.now()),
          current,
          clock.time,
        );
      } catch (error) {
        if (!isArgumentRefusal(error)) throw error;
        logCloudSync(`The catalogue refused workspace scan ${cloudScanId}: ${error}`);
        refuse("notSaved", cloudScanId, entry.scan.rootPath);
        continue;
      }
      thumbnails += cloudThumbnailCount(result);
      rememberFullScanResult(scanId, resultText);
      current = [
        ...current.filter((s) => s.id !== scanId && s.rootPath !== result.rootPath),
        session,
      ];
      for (const [key, held] of sessions) {
        if (held.rootPath === result.rootPath && held.id !== scanId) sessions.delete(key);
      }
      sessions.set(scanId, session);
      imported.push(session);
    }

    const counts = await clock.time("events", () =>
      applyDriveMetadataEvents(
        answer.events.map(readMetadataEvent),
        sessions,
        deviceId,
        updateCatalogueScanMetadata,
      ),
    );
    const status = pullStatus(
      {
        ...counts,
        cloudThumbnailCount: thumbnails,
        importedCount: imported.length,
        skippedCount: answer.skipped.length,
        refusedCount: refused,
      },
      versions,
      membership,
      Date.now(),
    );
    await clock.time("acknowledge", () => acknowledge(status));
    // Imported sessions carry their details as the last write answered them.
    const latest = imported.map((session) => sessions.get(session.id) ?? session);
    await clock.time("refresh", async () =>
      host.setSavedScans(withImportedSessions(await listCatalogueScanSessions(), latest)),
    );
    clock.log(`${answer.exports.length} exports, ${imported.length} saved`);
    setMessage(pullResultMessage(status));
    return status;
  } catch (error) {
    logCloudSync(`Workspace pull failed: ${cloudErrorDetail(error)}`);
    setMessage(pullFailureMessage(error));
    return null;
  }
}
