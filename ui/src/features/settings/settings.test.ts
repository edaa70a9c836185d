import { describe, expect, test } from "vitest";
import type { WorkspacePullStatus } from "../../state/settings";
import {
  JOIN_WORKSPACE_NOTE,
  NOT_PULLED_NOTE,
  cloudControlsEnabled,
  pullNoteText,
  pullSummaryText,
  type MembershipReach,
} from "./settingsTexts";

const status = (changes: Partial<WorkspacePullStatus> = {}): WorkspacePullStatus => ({
  cloudThumbnailCount: 0,
  importedCount: 1,
  lastPulledAt: "2026-03-01T10:00:00.000Z",
  localChangeCount: 0,
  metadataUpdateCount: 0,
  staleRemoteCount: 0,
  skippedCount: 0,
  refusedCount: 0,
  version: 4,
  workspaceId: "w1",
  workspaceName: "Studio",
  ...changes,
});

const when = new Date("2026-03-01T10:00:00.000Z").toLocaleString();

describe("pull summary", () => {
  test.each([
    [
      "1 imported, 0 updates",
      {},
      `Last workspace pull: ${when}. Version 4; 1 scan imported, 0 remote metadata updates applied.`,
    ],
    [
      "every clause, singular",
      {
        importedCount: 2,
        metadataUpdateCount: 1,
        cloudThumbnailCount: 1,
        localChangeCount: 1,
        staleRemoteCount: 1,
        skippedCount: 1,
      },
      `Last workspace pull: ${when}. Version 4; 2 scans imported, 1 remote metadata update applied, ` +
        "1 cloud preview available on demand, 1 local change already present, " +
        "1 older remote update skipped, 1 skipped.",
    ],
    [
      "every clause, plural and grouped",
      {
        importedCount: 0,
        metadataUpdateCount: 2,
        cloudThumbnailCount: 12345,
        localChangeCount: 3,
        staleRemoteCount: 4,
        skippedCount: 5,
        version: 12345,
      },
      `Last workspace pull: ${when}. Version 12345; 0 scans imported, 2 remote metadata updates applied, ` +
        "12,345 cloud previews available on demand, 3 local changes already present, " +
        "4 older remote updates skipped, 5 skipped.",
    ],
    [
      "unparsable time",
      { lastPulledAt: "soon" },
      "Last workspace pull: recently. Version 4; 1 scan imported, 0 remote metadata updates applied.",
    ],
  ])("%s", (_name, changes, text) => expect(pullSummaryText(status(changes))).toBe(text));
});

describe("note, enabled", () => {
  test.each([
    ["no workspace", null, status(), JOIN_WORKSPACE_NOTE],
    ["status of another workspace", "w2", status(), NOT_PULLED_NOTE],
    ["no status", "w1", null, NOT_PULLED_NOTE],
    ["status of this workspace", "w1", status(), pullSummaryText(status())],
  ])("%s", (_name, workspaceId, stored, note) =>
    expect(pullNoteText(workspaceId, stored)).toBe(note),
  );

  // A failed membership query or a build without a service says so over any stored status.
  test.each<[MembershipReach, string]>([
    ["unreachable", "Could not reach the workspace service. Pull will be offered once it answers."],
    ["no-service", "No workspace service is configured."],
  ])("membership %s", (reach, note) => {
    expect(pullNoteText(null, null, reach)).toBe(note);
    expect(pullNoteText("w1", status(), reach)).toBe(note);
  });

  // signed in, online, active workspace → sync switches and button, pull button
  test.each([
    [false, false, false, false, false],
    [false, true, true, false, false],
    [true, false, true, false, false],
    [true, true, false, true, false],
    [true, true, true, true, true],
  ])("signed in %s, online %s, workspace %s", (signedIn, online, workspace, sync, pull) =>
    expect(cloudControlsEnabled(signedIn, online, workspace)).toEqual({ sync, pull }),
  );
});
