import { describe, expect, test } from "vitest";
import type { CatalogueScanSession } from "../../../native/records";
import { NO_DRIVE_DETAILS, savedSession } from "../../../native/testRecords";
import {
  applyDriveMetadataEvents,
  classifyDriveMetadataEvent,
  keptScanTakesEvents,
  mergeDriveMetadata,
  sessionsForEvents,
} from "./driveMetadataEvents";
import type { WorkspaceMetadataEvent } from "./exportRecords";

const EDITED_MS = Date.UTC(2026, 2, 1, 10, 0, 0, 500);

const event = (fields: Partial<WorkspaceMetadataEvent> = {}): WorkspaceMetadataEvent => ({
  entityType: "drive",
  operation: "update",
  latestCompletedScanId: "s1",
  createdByDeviceId: "other-device",
  createdAt: EDITED_MS + 1,
  payload: { nickname: "Renamed" },
  ...fields,
});

const pulled = (fields: Partial<CatalogueScanSession> = {}) =>
  savedSession("workspace:s1", { rootPath: "workspace://W/Field", ...fields });

const byId = (...sessions: CatalogueScanSession[]) => new Map(sessions.map((s) => [s.id, s]));

describe("classify", () => {
  const edited = "2026-03-01T10:00:00.500Z";
  test.each([
    ["another entity", event({ entityType: "scan" }), null, "not_drive_metadata"],
    ["another operation", event({ operation: "delete" }), null, "not_drive_metadata"],
    ["no scan id", event({ latestCompletedScanId: 7 }), null, "not_drive_metadata"],
    ["made by this device", event({ createdByDeviceId: "this-device" }), null, "local_change"],
    ["an unknown scan", event({ latestCompletedScanId: "s9" }), null, "missing_session"],
    ["never edited here", event({ createdAt: 0 }), null, "apply"],
    ["created after the local edit", event({ createdAt: EDITED_MS + 1 }), edited, "apply"],
    ["created at the local edit", event({ createdAt: EDITED_MS }), edited, "apply"],
    ["created before the local edit", event({ createdAt: EDITED_MS - 1 }), edited, "stale_remote"],
  ])("%s", (_, input, metadataUpdatedAt, outcome) => {
    const sessions = byId(pulled({ metadataUpdatedAt }));
    expect(classifyDriveMetadataEvent(input, sessions, "this-device")).toBe(outcome);
  });

  // The catalogue writes 0, 3, 6 or 9 fraction digits and "+00:00"; offsets shift the time.
  test.each([
    ["2026-03-01T10:00:00+00:00", EDITED_MS - 501, "stale_remote"],
    ["2026-03-01T10:00:00+00:00", EDITED_MS - 500, "apply"],
    ["2026-03-01T10:00:00.500+00:00", EDITED_MS - 1, "stale_remote"],
    ["2026-03-01T10:00:00.500999+00:00", EDITED_MS, "apply"],
    ["2026-03-01T10:00:00.500999999+00:00", EDITED_MS - 1, "stale_remote"],
    ["2026-03-01T10:00:00.500999999+00:00", EDITED_MS, "apply"],
    ["2026-03-01T12:00:00.500+02:00", EDITED_MS - 1, "stale_remote"],
    ["2026-03-01T12:00:00.500+02:00", EDITED_MS, "apply"],
    ["not a time", 0, "apply"],
  ])("edited %s, created %d: %s", (metadataUpdatedAt, createdAt, outcome) => {
    const sessions = byId(pulled({ metadataUpdatedAt }));
    expect(classifyDriveMetadataEvent(event({ createdAt }), sessions, "d")).toBe(outcome);
  });
});

describe("sessions for events", () => {
  test("a scan made here is found by its cloud scan id, a pulled one first", () => {
    const local = savedSession("local-1", { cloudScanId: "s1" });
    const other = savedSession("local-2", { cloudScanId: "s2" });
    const pulledCopy = savedSession("workspace:s2");
    const sessions = sessionsForEvents([local, other, pulledCopy, savedSession("local-3")]);
    expect(sessions.get("workspace:s1")).toBe(local);
    expect(sessions.get("workspace:s2")).toBe(pulledCopy);
    expect(sessions.get("local-1")).toBe(local);
    expect(sessions.size).toBe(5);
  });

  test("a scan kept over an export takes that export's events, never a pulled scan's", () => {
    const local = savedSession("local-1", { cloudScanId: "mine" });
    const pulledCopy = savedSession("workspace:s2");
    const sessions = sessionsForEvents([local, pulledCopy]);
    keptScanTakesEvents(sessions, "s1", local);
    keptScanTakesEvents(sessions, "s2", local);
    expect(classifyDriveMetadataEvent(event({ latestCompletedScanId: "s1" }), sessions, "d")).toBe(
      "apply",
    );
    expect(sessions.get("workspace:s1")).toBe(local);
    expect(sessions.get("workspace:s2")).toBe(pulledCopy);
  });
});

describe("merge", () => {
  const kept = {
    nickname: "Field",
    notes: "old notes",
    tags: ["a", "b"],
    color: "blue",
    clientName: "Client",
    workType: "Film",
  };
  const session = pulled(kept);

  test.each([
    ["an empty payload keeps every value", {}, {}],
    ["notes of blanks clear", { notes: "   " }, { notes: null }],
    ["null clears", { color: null }, { color: null }],
    ["a number clears", { clientName: 4 }, { clientName: null }],
    ["undefined keeps", { notes: undefined }, {}],
    ["a text is taken unchanged", { nickname: "  New " }, { nickname: "  New " }],
    [
      "every text detail",
      { nickname: "N", notes: "T", color: "red", clientName: "C", workType: "W" },
      { nickname: "N", notes: "T", color: "red", clientName: "C", workType: "W" },
    ],
    ["tags keep their texts", { tags: ["x", 1, null, "y"] }, { tags: ["x", "y"] }],
    ["an empty tag list clears them", { tags: [] }, { tags: [] }],
    ["tags that are no list keep the session's", { tags: "x" }, {}],
    ["other keys are ignored", { location: "/x", tagsX: [] }, {}],
  ])("%s", (_, payload, changes) => {
    expect(mergeDriveMetadata(payload, session)).toEqual({ ...kept, ...changes });
  });

  test.each([[null], ["text"], [3], [["nickname"]], [undefined]])(
    "payload %j writes the session's values back",
    (payload) => {
      expect(mergeDriveMetadata(payload, session)).toEqual(kept);
      expect(
        mergeDriveMetadata(payload, pulled({ tags: undefined as unknown as string[] })),
      ).toEqual(NO_DRIVE_DETAILS);
    },
  );
});

describe("apply", () => {
  test("writes each applied event without localEdit, merged over the previous write", async () => {
    const local = savedSession("local-1", { cloudScanId: "s1", nickname: "Mine", notes: "n" });
    const sessions = sessionsForEvents([local]);
    const written: unknown[] = [];
    const counts = await applyDriveMetadataEvents(
      [
        event({ payload: { nickname: "First" } }),
        event({ createdByDeviceId: "this-device" }),
        event({ latestCompletedScanId: "s9" }),
        event({ entityType: "scan" }),
        // The catalogue would refuse its write, and every later pull with it.
        event({ payload: { nickname: "Field \uD800" } }),
        event({ payload: { notes: "" } }),
      ],
      sessions,
      "this-device",
      async (args) => {
        written.push(args);
        const { scanId: _, localEdit: __, ...details } = args;
        return { ...sessions.get("local-1")!, ...details, tags: details.tags };
      },
    );
    expect(counts).toEqual({ metadataUpdateCount: 2, localChangeCount: 1, staleRemoteCount: 0 });
    const write = { ...NO_DRIVE_DETAILS, scanId: "local-1", nickname: "First", localEdit: false };
    expect(written).toEqual([
      { ...write, notes: "n" },
      { ...write, notes: null },
    ]);
    expect(sessions.get("workspace:s1")?.notes).toBeNull();
    expect(sessions.get("local-1")?.notes).toBeNull();
  });

  test("counts stale events and writes nothing for them", async () => {
    const sessions = byId(pulled({ metadataUpdatedAt: "2026-03-01T10:00:00.500000000+00:00" }));
    const counts = await applyDriveMetadataEvents(
      [event({ createdAt: EDITED_MS - 1 }), event({ createdAt: EDITED_MS - 2 })],
      sessions,
      "d",
      async () => {
        throw new Error("no write expected");
      },
    );
    expect(counts).toEqual({ metadataUpdateCount: 0, localChangeCount: 0, staleRemoteCount: 2 });
  });
});
