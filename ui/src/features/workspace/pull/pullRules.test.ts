import { describe, expect, test } from "vitest";
import { NO_DRIVE_DETAILS, savedSession } from "../../../native/testRecords";
import {
  NO_PULL_COUNTS,
  type PullConditions,
  isNothingNew,
  pullQueryArgs,
  pullRefusal,
  pullStatus,
  withImportedSessions,
  workspaceCloudFields,
  workspaceDriveDetails,
} from "./pullRules";
import { workspaceExport } from "./testExports";

const SIGNED_OUT = "Sign in with your Tolvane account before pulling workspace metadata.";
const NO_WORKSPACE = "Join an active workspace before pulling workspace metadata.";
const OFFLINE = "You are offline. Reconnect before pulling workspace metadata.";
const NO_TOKEN = "Sign in before pulling workspace metadata.";

describe("refusals, in order", () => {
  const all: PullConditions = {
    isSignedIn: true,
    hasWorkspace: true,
    isOnline: true,
    hasToken: true,
  };
  test.each([
    ["none", {}, null],
    ["token not asked yet", { hasToken: undefined }, null],
    ["signed out", { isSignedIn: false }, SIGNED_OUT],
    [
      "signed out, before the rest",
      { isSignedIn: false, hasWorkspace: false, isOnline: false, hasToken: false },
      SIGNED_OUT,
    ],
    ["no workspace", { hasWorkspace: false }, NO_WORKSPACE],
    [
      "no workspace, before offline and token",
      { hasWorkspace: false, isOnline: false, hasToken: false },
      NO_WORKSPACE,
    ],
    ["offline", { isOnline: false }, OFFLINE],
    ["offline, before the token", { isOnline: false, hasToken: false }, OFFLINE],
    ["no token", { hasToken: false }, NO_TOKEN],
  ])("%s", (_, changes, message) => {
    expect(pullRefusal({ ...all, ...changes })).toBe(message);
  });
});

describe("pull records", () => {
  test("the query asks for 5000 entries since the version", () => {
    expect(pullQueryArgs("dev", 0)).toEqual({ deviceId: "dev", maxEntries: 5000, sinceVersion: 0 });
  });

  test.each([
    [{ events: [], exports: [], skipped: [] }, true],
    [{ events: [{}], exports: [], skipped: [] }, false],
    [{ events: [], exports: [workspaceExport()], skipped: [] }, false],
    [{ events: [], exports: [], skipped: [{}] }, false],
  ])("nothing new: %j", (answer, nothingNew) => {
    expect(isNothingNew(answer)).toBe(nothingNew);
  });

  test.each([
    [7.9, 0, 7],
    [-3, 0, 0],
    [Number.NaN, 0, 0],
    // An answer older than the version asked from never moves it back.
    [1, 4, 4],
    [4, 4, 4],
  ])("version %j asked from %d stores %d", (latest, since, version) => {
    const membership = { workspaceId: "w1", workspaceName: "Bar Studio" };
    expect(
      pullStatus({ ...NO_PULL_COUNTS, importedCount: 2 }, { latest, since }, membership, 0),
    ).toEqual({
      ...NO_PULL_COUNTS,
      importedCount: 2,
      lastPulledAt: "1970-01-01T00:00:00.000Z",
      version,
      workspaceId: "w1",
      workspaceName: "Bar Studio",
    });
  });

  test.each([
    ["the nickname", { nickname: "Shoots" }, { nickname: "Shoots" }],
    ["the name without a nickname", { nickname: null }, { nickname: "Field" }],
    ["the name for a blank nickname", { nickname: "  " }, { nickname: "Field" }],
    [
      "the drive's details",
      { notes: "n", color: "red", clientName: "C", workType: "W", tags: ["a", 2] },
      { notes: "n", color: "red", clientName: "C", workType: "W", tags: ["a"] },
    ],
    ["tags that are no list", { tags: "a" }, { tags: [] }],
  ])("details: %s", (_, drive, changes) => {
    expect(workspaceDriveDetails(workspaceExport({ drive }).drive)).toEqual({
      ...NO_DRIVE_DETAILS,
      nickname: "Field",
      ...changes,
    });
  });

  test.each([
    [Date.UTC(2026, 0, 2), "2026-01-02T00:00:00.000Z"],
    [undefined, "1970-01-01T00:00:01.000Z"],
    [1e20, "1970-01-01T00:00:01.000Z"],
  ])("cloud fields, completedAt %j", (completedAt, cloudSyncedAt) => {
    expect(workspaceCloudFields(workspaceExport({ scan: { completedAt } }), 1000)).toEqual({
      cloudDriveId: "d1",
      cloudScanId: "s1",
      cloudSyncedAt,
    });
  });

  test("imported scans missing from the refreshed list join it, newest saved first", () => {
    const at = (id: string, savedAt: string) => savedSession(id, { savedAt });
    const refreshed = [
      at("a", "2026-01-03T00:00:00+00:00"),
      at("b", "2026-01-01T00:00:00.000000000+00:00"),
    ];
    const imported = [
      at("a", "2026-01-09T00:00:00Z"),
      at("workspace:c", "2026-01-02T00:00:00.000Z"),
    ];
    const list = withImportedSessions(refreshed, imported);
    expect(list.map((session) => session.id)).toEqual(["a", "workspace:c", "b"]);
    expect(list[0]).toBe(refreshed[0]);
  });
});
