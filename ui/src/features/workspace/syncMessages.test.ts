import { describe, expect, test } from "vitest";
import type { CatalogueDuplicateSummary } from "../../native/records";
import { computeDuplicateGroups } from "./cloudRecords";
import {
  cancelledSyncMessage,
  cloudButtonTitle,
  duplicatesDetail,
  fileGroupBatchDetail,
  folderGroupBatchDetail,
  isCloudButtonActive,
  isCloudButtonDisabled,
  metadataBatchDetail,
  pausedSyncDetail,
  pausedSyncMessage,
  pauseRequestedMessage,
  preparingSyncDetail,
  statusBarSyncButton,
  syncAllResultMessage,
  syncProgressMessage,
  syncResultSummary,
  syncStartedMessage,
  syncSucceededMessage,
  type CloudButtonState,
  type SyncProgress,
} from "./syncMessages";

const workspace = { workspaceId: "w1", workspaceName: "Studio" };

describe("details", () => {
  test.each([
    [metadataBatchDetail(1), "Metadata batch 1"],
    [metadataBatchDetail(2), "Metadata batch 2"],
    [metadataBatchDetail(3), "Metadata batch 3"],
    [duplicatesDetail(5, 1), "5 file groups, 1 folder groups."],
    [duplicatesDetail(1200, 0), "1,200 file groups, 0 folder groups."],
    [fileGroupBatchDetail(100, 250), "File duplicate groups 100 of 250."],
    [folderGroupBatchDetail(1, 1), "Folder duplicate groups 1 of 1."],
    [preparingSyncDetail(null), "Preparing Cloud Add-on sync."],
    [preparingSyncDetail(workspace), "Preparing Studio workspace sync."],
    [
      syncStartedMessage(undefined),
      "Syncing catalogue metadata to Cloud Add-on in the background.",
    ],
    [
      syncStartedMessage(workspace),
      "Syncing catalogue metadata to Studio workspace in the background.",
    ],
  ])("%j", (text, expected) => {
    expect(text).toBe(expected);
  });
});

describe("stage messages", () => {
  const progress = (fields: Partial<SyncProgress> & Pick<SyncProgress, "stage">): SyncProgress => ({
    detail: "",
    total: 0,
    uploaded: 0,
    ...fields,
  });
  test.each<[SyncProgress, string]>([
    [
      progress({ stage: "metadata", uploaded: 1000, total: 1234, detail: "Metadata batch 2" }),
      "Uploaded 1,000 of 1,234 metadata entries.",
    ],
    [
      progress({
        stage: "duplicates",
        uploaded: 1,
        total: 3,
        detail: "File duplicate groups 1 of 2.",
      }),
      "Cloud sync: uploading duplicate summaries 1 of 3 (33%). File duplicate groups 1 of 2.",
    ],
    [
      progress({ stage: "duplicates", uploaded: 2, total: 3, detail: "" }),
      "Cloud sync: uploading duplicate summaries 2 of 3 (67%).",
    ],
    [
      progress({ stage: "duplicates", detail: "0 file groups, 0 folder groups." }),
      "Cloud sync: uploading duplicate summaries preparing. 0 file groups, 0 folder groups.",
    ],
    [
      progress({ stage: "complete", total: 5, uploaded: 5 }),
      "Cloud metadata is ready. Uploading cloud thumbnails in the background if enabled.",
    ],
    [
      progress({
        stage: "thumbnails",
        uploaded: 1234,
        total: 2000,
        uploadedBytes: 1_500_000,
        reused: 3,
        skipped: 4,
        failed: 1,
        retries: 2,
        ratePerSecond: 12.34,
        estimatedRemainingSeconds: 75.9,
      }),
      "Cloud thumbnails: processed 1,234 of 2,000 candidates  (1.50 MB new uploads), 3 reused," +
        " 4 no local thumbnail, 1 failed, 2 retries, 12.3/sec, about 1m 15s remaining.",
    ],
    [
      progress({
        stage: "thumbnails",
        uploaded: 0,
        total: 7,
        uploadedBytes: 0,
        reused: 0,
        skipped: 0,
        failed: 0,
        retries: 0,
        ratePerSecond: 0,
      }),
      "Cloud thumbnails: processed 0 of 7 candidates  (0 B new uploads).",
    ],
    [
      progress({ stage: "cleanup", total: 1, detail: "Cleaning up replaced cloud scan records." }),
      "Cloud sync: cleaning up older cloud records.",
    ],
  ])("%o", (value, expected) => {
    expect(syncProgressMessage(value)).toBe(expected);
  });
});

describe("result summary", () => {
  const none = computeDuplicateGroups([]).summary;
  test.each<[string, CatalogueDuplicateSummary, string]>([
    ["no groups", none, "Synced 1,234 metadata entries to the cloud."],
    [
      "file groups only",
      { ...none, duplicateFileCount: 10, duplicateGroupCount: 5, duplicateWastedBytes: 5010 },
      "Synced 1,234 metadata entries to the cloud. Likely duplicates: 10 files across 5 groups, approx 5.01 KB wasted.",
    ],
    [
      "file and folder groups",
      {
        ...none,
        duplicateFileCount: 10,
        duplicateGroupCount: 5,
        duplicateWastedBytes: 5010,
        duplicateFolderGroupCount: 1,
        duplicateFolderWastedBytes: 2_500_000,
      },
      "Synced 1,234 metadata entries to the cloud. Likely duplicates: 10 files across 5 groups," +
        " approx 5.01 KB wasted. Exact folder duplicates: 1 groups, approx 2.50 MB grouped waste.",
    ],
    [
      "folder groups only",
      { ...none, duplicateFolderGroupCount: 2, duplicateFolderWastedBytes: 10 },
      "Synced 1,234 metadata entries to the cloud. Exact folder duplicates: 2 groups, approx 10 B grouped waste.",
    ],
  ])("%s", (_name, summary, expected) => {
    expect(syncResultSummary(1234, summary)).toBe(expected);
  });

  test("the success message names the destination", () => {
    expect(syncSucceededMessage("Synced 1 metadata entries to the cloud.", null)).toBe(
      "Synced 1 metadata entries to the cloud. Synced to Cloud Add-on.",
    );
    expect(syncSucceededMessage("Synced 1 metadata entries to the cloud.", workspace)).toBe(
      "Synced 1 metadata entries to the cloud. Synced to Studio workspace.",
    );
  });
});

describe("endings", () => {
  test.each([
    [
      false,
      "Sync cancelled. Local scan is still available, and partial Convex metadata was cleaned up.",
    ],
    [
      true,
      "Sync cancelled. Local scan is still available. Its cloud metadata was already complete and stays.",
    ],
  ])("cancelled, metadata complete %s", (complete, text) => {
    expect(cancelledSyncMessage(complete)).toBe(text);
  });

  const synced = {
    status: "synced",
    message: "Synced 3 metadata entries to the cloud. Synced to Cloud Add-on.",
  };
  test.each([
    ["all synced", [synced, synced], "Synced 2 local scans to Tolvane Cloud."],
    [
      "a failure is not counted and follows",
      [synced, { status: "failed", message: "Boom." }, { status: "failed", message: "Later." }],
      "Synced 1 local scans to Tolvane Cloud. Boom.",
    ],
    [
      "a cancellation and a refusal are no success",
      [
        { status: null, message: "Refused." },
        { status: "cancelled", message: "Cancelled." },
      ],
      "Synced 0 local scans to Tolvane Cloud. Refused.",
    ],
  ])("sync-all: %s", (_name, outcomes, expected) => {
    expect(syncAllResultMessage(outcomes)).toBe(expected);
  });
});

describe("pause texts", () => {
  test("by reason asked and by reasons held", () => {
    expect(pausedSyncDetail(true)).toBe("Paused while Tolvane scans or generates local previews.");
    expect(pausedSyncDetail(false)).toBe(
      "Paused. Click the cloud icon or Resume sync to continue.",
    );
    expect(pauseRequestedMessage("local-work")).toBe(
      "Cloud sync will pause while local scanning or preview generation finishes.",
    );
    expect(pauseRequestedMessage("user")).toBe(
      "Cloud sync will pause after the current batch finishes.",
    );
    expect(pausedSyncMessage(true)).toBe(
      "Cloud sync paused while local scanning or preview generation finishes.",
    );
    expect(pausedSyncMessage(false)).toBe(
      "Cloud sync paused. Click the cloud icon or Resume sync to continue.",
    );
  });
});

describe("cloud buttons", () => {
  const idle: CloudButtonState = {
    running: false,
    paused: false,
    pausedByLocalWorkOnly: false,
    syncStatus: "pending",
    cloudScanId: null,
    offline: false,
  };
  test.each<[string, Partial<CloudButtonState>, string, string, boolean]>([
    [
      "running, paused by local work only",
      {
        running: true,
        paused: true,
        pausedByLocalWorkOnly: true,
        syncStatus: "syncing",
        offline: true,
      },
      "Cloud sync paused while scanning. Click to keep paused.",
      "Cloud sync paused while scanning. Click to keep paused.",
      true,
    ],
    [
      "running, paused",
      { running: true, paused: true, syncStatus: "paused" },
      "Resume cloud sync",
      "Resume cloud sync",
      true,
    ],
    [
      "running",
      { running: true, syncStatus: "syncing" },
      "Pause cloud sync",
      "Pause cloud sync",
      true,
    ],
    [
      "status paused, offline",
      { syncStatus: "paused", offline: true },
      "Resume paused cloud sync",
      "Resume paused cloud sync",
      true,
    ],
    [
      "status interrupted",
      { syncStatus: "interrupted" },
      "Resume interrupted cloud sync",
      "Resume interrupted cloud sync",
      true,
    ],
    [
      "offline, synced with a cloud scan id",
      { offline: true, syncStatus: "synced", cloudScanId: "c1" },
      "Re-sync to Tolvane Cloud",
      "Offline - reconnect to sync",
      true,
    ],
    [
      "synced with a cloud scan id",
      { syncStatus: "synced", cloudScanId: "c1" },
      "Re-sync to Tolvane Cloud",
      "Re-sync this local scan to cloud",
      true,
    ],
    [
      "synced without one",
      { syncStatus: "synced" },
      "Re-sync to verify this cloud copy",
      "Re-sync to verify this cloud copy",
      false,
    ],
    [
      "left syncing by another window",
      { syncStatus: "syncing" },
      "Sync to Tolvane Cloud",
      "Sync to cloud",
      true,
    ],
    [
      "failed",
      { syncStatus: "failed", cloudScanId: "c1" },
      "Sync to Tolvane Cloud",
      "Sync to cloud",
      false,
    ],
  ])("%s", (_name, fields, toolbar, tile, active) => {
    const state = { ...idle, ...fields };
    expect(cloudButtonTitle("toolbar", state)).toBe(toolbar);
    expect(cloudButtonTitle("tile", state)).toBe(tile);
    expect(isCloudButtonActive(state)).toBe(active);
  });

  test.each([
    [{ running: false, scanRunning: true, offline: false }, true, true],
    [{ running: true, scanRunning: true, offline: true }, false, false],
    [{ running: false, scanRunning: false, offline: true }, false, true],
    [{ running: false, scanRunning: false, offline: false }, false, false],
  ])("disabled %o: toolbar %s, tile %s", (state, toolbar, tile) => {
    expect(isCloudButtonDisabled("toolbar", state)).toBe(toolbar);
    expect(isCloudButtonDisabled("tile", state)).toBe(tile);
  });

  test.each([
    [{ paused: true, pausedByLocalWorkOnly: true }, "Keep paused", "Keep cloud sync paused"],
    [{ paused: true, pausedByLocalWorkOnly: false }, "Resume sync", "Resume cloud sync"],
    [{ paused: false, pausedByLocalWorkOnly: false }, "Pause sync", "Pause cloud sync"],
  ])("status bar button %o", (state, title, label) => {
    expect(statusBarSyncButton(state)).toStrictEqual({ title, label });
  });
});
