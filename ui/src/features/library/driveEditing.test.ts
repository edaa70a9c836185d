import { describe, expect, it, vi } from "vitest";
import type { CatalogueScanSession } from "../../native/records";
import type { DriveLibraryState } from "../../state/driveLibraryState";
import {
  affectedScanIds,
  deleteDialogText,
  deleteDriveScans,
  deletesCloudCopy,
  deletionTexts,
  localDeletionEndedUpdate,
  localDeletionStartedUpdate,
  shouldDeleteCloudDrive,
  SIGN_IN_TO_DELETE_LINE,
  type DeleteDriveSteps,
} from "./deleteDriveScans";
import {
  DETAILS_UPDATED_LINES as LINES,
  driveDetailsSavedLine,
  dropsDriveTags,
  joinTagChips,
  normalizeDriveTags,
  type CloudDetailsOutcome,
} from "./driveDetails";

const session = (id: string, rootPath: string, syncStatus = "pending") =>
  ({ id, rootPath, syncStatus, nickname: null, tags: [] }) as unknown as CatalogueScanSession;

describe("normalizeDriveTags", () => {
  const thirteen = Array.from({ length: 13 }, (_, i) => `t${i + 1}`).join(",");
  it.each([
    ["Client, VIDEO, client, , archive", ["client", "video", "archive"]],
    ["  Photos  ,photos,PHOTOS", ["photos"]],
    [", ,,", []],
    [thirteen, Array.from({ length: 12 }, (_, i) => `t${i + 1}`)],
  ])("%j", (text, expected) => expect(normalizeDriveTags(text)).toEqual(expected));

  it.each([
    [Array.from({ length: 12 }, (_, i) => `t${i + 1}`).join(","), false],
    [`${thirteen}, T1, t13`, true],
    // Repeats and blanks are not tags: twelve distinct ones with a repeat keep them all.
    [`${Array.from({ length: 12 }, (_, i) => `t${i + 1}`).join(",")}, T12, ,`, false],
  ])("drops tags past the twelfth: %j", (text, drops) => expect(dropsDriveTags(text)).toBe(drops));

  it("joins the tag dialog's chips and inputs", () => {
    expect(joinTagChips(["client"], [" Video ", "", "CLIENT", "archive"])).toEqual([
      "client",
      "video",
      "archive",
    ]);
  });
});

describe("the line after a details save", () => {
  it.each<[string, CloudDetailsOutcome, string]>([
    [
      "signed in, updated",
      { kind: "answered", status: "updated", syncRunning: false },
      LINES.cloud,
    ],
    [
      "another answer, sync running",
      { kind: "answered", status: "queued", syncRunning: true },
      LINES.currentSync,
    ],
    [
      "another answer, no sync",
      { kind: "answered", status: null, syncRunning: false },
      LINES.firstSync,
    ],
    ["failure, sync running", { kind: "failed", syncRunning: true }, LINES.currentSync],
    ["failure, no sync", { kind: "failed", syncRunning: false }, LINES.firstSync],
    ["no token", { kind: "noToken" }, LINES.signInAgain],
    [
      "signed out or offline, synced",
      { kind: "notAttempted", syncStatus: "synced" },
      LINES.whenSignedIn,
    ],
    [
      "signed out or offline, pending",
      { kind: "notAttempted", syncStatus: "pending" },
      LINES.firstSync,
    ],
  ])("%s", (_name, outcome, line) => expect(driveDetailsSavedLine(outcome)).toBe(line));
});

describe("deleteDriveScans", () => {
  it.each([
    [
      true,
      true,
      "Drive ejected safely. Deleting it from Tolvane Cloud and local scanner history...",
    ],
    [true, false, "Deleting this drive from Tolvane Cloud and local scanner history..."],
    [false, true, "Drive ejected safely. Deleting this scan from local scanner history..."],
    [false, false, "Deleting this scan from local scanner history..."],
  ])("cloud %s, eject %s", (cloud, eject, progress) => {
    const texts = deletionTexts(cloud, eject);
    expect(texts.progress).toBe(progress);
    expect(texts.finished).toMatch(/Original files were not changed\.$/);
    expect(texts.finished.includes("Tolvane Cloud")).toBe(cloud);
    expect(texts.finished.startsWith("Safely ejected")).toBe(eject);
  });

  it.each([
    ["synced", false, true],
    ["syncing", false, true],
    ["paused", false, true],
    ["interrupted", false, true],
    ["pending", false, false],
    ["failed", true, true],
  ])("status %s with a running sync %s deletes the cloud copy: %s", (status, running, cloud) => {
    expect(shouldDeleteCloudDrive(session("a", "/m/A", status), running)).toBe(cloud);
    expect(deletesCloudCopy(status)).toBe(cloud && !running);
    expect(deleteDialogText(session("a", "/m/A", status), "A").confirm).toBe(
      cloud && !running ? "Delete local + cloud metadata" : "Delete metadata",
    );
  });

  it("affects every saved scan of the same drive, whatever the case or trailing slash", () => {
    const saved = [session("a", "/m/Photos"), session("b", "/m/PHOTOS/"), session("c", "/m/Other")];
    expect(affectedScanIds(saved[0]!, saved)).toEqual(["a", "b"]);
  });

  describe("a deletion's dialog", () => {
    const own = { session: session("a", "/m/A"), busy: true };
    const sameDriveAgain = { session: session("a", "/m/A"), busy: false };
    const otherDrive = { session: session("b", "/m/B"), busy: false };
    const library = (deleteRequest: DriveLibraryState["deleteRequest"], deleting: string[]) =>
      ({ deleteRequest, deletingScanIds: new Set(deleting) }) as unknown as DriveLibraryState;
    it.each([
      ["its own dialog", own, null],
      ["another drive's dialog", otherDrive, otherDrive],
      ["the same drive's dialog, asked again", sameDriveAgain, sameDriveAgain],
      ["no dialog", null, null],
    ])("closes on start and end with %s open only when it is its own", (_name, open, left) => {
      const started = localDeletionStartedUpdate(library(open, ["c"]), own, ["a", "a2"]);
      expect(started.deleteRequest).toBe(left);
      expect([...started.deletingScanIds!]).toEqual(["c", "a", "a2"]);
      const ended = localDeletionEndedUpdate(library(open, ["c", "a", "a2"]), own, ["a", "a2"]);
      expect(ended.deleteRequest).toBe(left);
      expect([...ended.deletingScanIds!]).toEqual(["c"]);
    });
  });

  function steps(overrides: Partial<DeleteDriveSteps> = {}) {
    const calls: string[] = [];
    const record = (name: string) => async () => {
      calls.push(name);
    };
    const all: DeleteDriveSteps = {
      savedScans: () => [session("a", "/m/A", "synced")],
      mountedDrives: () => [{ mountPath: "/m/A", name: "A", fingerprint: "f" } as never],
      isSignedIn: false,
      isOnline: () => true,
      getToken: async () => null,
      isSyncRunning: () => false,
      suppressDrive: () => calls.push("suppress"),
      ejectMountedDrive: record("eject"),
      refreshMountedDrives: record("refresh"),
      abortCloudSyncs: vi.fn(async () => true),
      deleteCloudDrive: null,
      setMessage: vi.fn(),
      localDeletionStarted: () => calls.push("started"),
      forget: () => calls.push("forget"),
      deleteLocalScan: record("delete"),
      closeDeletedView: () => calls.push("close"),
      loadLocalScanSessions: record("reload"),
      localDeletionEnded: () => calls.push("ended"),
      ...overrides,
    };
    return { all, calls };
  }

  it("refuses a synced drive while signed out before any eject", async () => {
    const { all, calls } = steps();
    await deleteDriveScans(session("a", "/m/A", "synced"), all);
    expect(calls).toEqual(["started", "reload", "ended"]);
    expect(all.setMessage).toHaveBeenLastCalledWith(SIGN_IN_TO_DELETE_LINE, "error");
  });

  it("deletes nothing when a running upload does not stop", async () => {
    const { all, calls } = steps({ abortCloudSyncs: async () => false });
    await deleteDriveScans(session("a", "/m/A"), all);
    expect(calls).not.toContain("delete");
    expect(all.setMessage).toHaveBeenLastCalledWith("Could not delete local scan.", "error");
  });

  it.each([
    [
      "Only external volumes can be ejected from tolvane.",
      "Could not delete local scan. Only external volumes can be ejected from tolvane.",
    ],
    [new Error("Drive is busy."), "Could not delete local scan. Drive is busy."],
    ["", "Could not delete local scan."],
  ])("a refused eject (%j) deletes nothing and says why", async (refusal, line) => {
    const { all, calls } = steps({
      savedScans: () => [session("a", "/m/A")],
      ejectMountedDrive: () => Promise.reject(refusal),
    });
    await deleteDriveScans(session("a", "/m/A"), all);
    expect(calls).toEqual(["suppress", "started", "reload", "ended"]);
    expect(all.setMessage).toHaveBeenLastCalledWith(line, "error");
  });

  it("ejects, stops the drive's own uploads, then deletes in the background", async () => {
    const { all, calls } = steps({
      savedScans: () => [session("a", "/m/A"), session("b", "/m/a/")],
    });
    await deleteDriveScans(session("a", "/m/A"), all);
    expect(all.abortCloudSyncs).toHaveBeenCalledWith(["a", "b"]);
    expect(calls).toEqual([
      "suppress",
      "eject",
      "refresh",
      "forget",
      "close",
      "started",
      "delete",
      "reload",
      "ended",
    ]);
    expect(all.setMessage).toHaveBeenLastCalledWith(deletionTexts(false, true).finished);
  });
});
