import { describe, expect, test } from "vitest";
import { savedSession } from "../../../native/testRecords";
import {
  type AddToWorkspaceButtonInputs,
  type ShareConditions,
  addToWorkspaceButtonState,
  addedScanIdsAfterSync,
  sharePlan,
} from "./shareRules";

const NO_WORKSPACE = "Join an active workspace before adding scans to it.";
const SIGNED_OUT = "Sign in with your Tolvane account to add scanner metadata to the workspace.";
const SYNCING = "This scan is already syncing.";

const local = savedSession("local-1", { rootPath: "/media/u/Field", nickname: "Shoots" });
const member = savedSession("workspace:s1", { rootPath: "workspace://Bar%20Studio/Field%20Drive" });

describe("share plan, refusals in order", () => {
  const ready: ShareConditions = { hasWorkspace: true, isSignedIn: true, isSyncing: false };
  test.each([
    ["a new scan syncs", local, [], {}, { kind: "sync" }],
    ["an added scan sends the marker", local, ["local-1"], {}, { kind: "marker" }],
    [
      "another member's drive does nothing",
      member,
      [],
      { hasWorkspace: false, isSignedIn: false },
      { kind: "none" },
    ],
    ["another member's added drive does nothing", member, ["workspace:s1"], {}, { kind: "none" }],
    [
      "no workspace, before the rest",
      local,
      ["local-1"],
      { hasWorkspace: false, isSignedIn: false, isSyncing: true },
      { kind: "refuse", message: NO_WORKSPACE, openSettings: false },
    ],
    [
      "signed out opens Settings, before syncing",
      local,
      [],
      { isSignedIn: false, isSyncing: true },
      { kind: "refuse", message: SIGNED_OUT, openSettings: true },
    ],
    [
      "syncing, last",
      local,
      ["local-1"],
      { isSyncing: true },
      { kind: "refuse", message: SYNCING, openSettings: false },
    ],
  ])("%s", (_, session, added, changes, plan) => {
    expect(sharePlan(session, added, { ...ready, ...changes })).toEqual(plan);
  });
});

describe("added ids after a share's sync", () => {
  test.each([
    ["synced", ["a"], ["a", "local-1"]],
    ["failed", ["a"], ["a"]],
    ["cancelled", [], []],
    ["synced", ["local-1"], ["local-1"]],
  ])("%s with %j", (status, before, after) => {
    expect(addedScanIdsAfterSync(before, "local-1", status)).toEqual(after);
  });
});

describe("Add to workspace button", () => {
  const idle: AddToWorkspaceButtonInputs = {
    isMember: true,
    isSignedIn: true,
    isOnline: true,
    isScanRunning: false,
    isDriveScanning: false,
    isSyncing: false,
  };
  const addable = { pressed: false, title: "Add to workspace", label: "Add Shoots to workspace" };
  const added = { pressed: true, title: "Added to workspace", label: "Added to workspace" };

  test("hidden from non-members", () => {
    expect(addToWorkspaceButtonState(local, [], { ...idle, isMember: false })).toBeNull();
  });

  test.each([
    ["a new scan", local, [], {}, { ...addable, disabled: false }],
    [
      "named by its drive without a nickname",
      { ...local, nickname: null },
      [],
      {},
      { ...addable, label: "Add Field to workspace", disabled: false },
    ],
    ["signed out", local, [], { isSignedIn: false }, { ...addable, disabled: true }],
    ["offline", local, [], { isOnline: false }, { ...addable, disabled: true }],
    ["a scan runs", local, [], { isScanRunning: true }, { ...addable, disabled: true }],
    ["the drive is scanned", local, [], { isDriveScanning: true }, { ...addable, disabled: true }],
    ["its sync runs", local, [], { isSyncing: true }, { ...addable, disabled: true }],
    ["added", local, ["local-1"], {}, { ...added, disabled: false }],
    [
      "added, signed out and offline",
      local,
      ["local-1"],
      { isSignedIn: false, isOnline: false },
      { ...added, disabled: false },
    ],
    [
      "added, a scan runs",
      local,
      ["local-1"],
      { isScanRunning: true },
      { ...added, disabled: true },
    ],
    [
      "added, the drive is scanned",
      local,
      ["local-1"],
      { isDriveScanning: true },
      { ...added, disabled: true },
    ],
    ["added, its sync runs", local, ["local-1"], { isSyncing: true }, { ...added, disabled: true }],
    ["another member's drive", member, [], {}, { ...added, disabled: false }],
    [
      "another member's drive, offline",
      member,
      [],
      { isOnline: false },
      { ...added, disabled: true },
    ],
  ])("%s", (_, session, addedIds, changes, state) => {
    expect(addToWorkspaceButtonState(session, addedIds, { ...idle, ...changes })).toEqual(state);
  });
});
