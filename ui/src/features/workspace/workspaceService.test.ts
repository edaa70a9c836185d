// The official client and the service wrappers over real HTTP against the run's workspace
// stand-in. One file: the stand-in is shared, and each test resets it and reads what it recorded.
import { ConvexError } from "convex/values";
import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { createCloudClient, type CloudClient } from "./cloudClient";
import { cloudErrorDetail, cloudSyncErrorMessage } from "./cloudErrors";
import * as services from "./services";
import { testStandin } from "./testStandin";

const standin = testStandin();
const MEMBERSHIP = "scanner:workspaceMembership";

beforeEach(async () => {
  await standin.control("reset");
});

describe("a call", () => {
  it("goes out as the service's format: path, one sorted argument object, client and bearer", async () => {
    const token = await standin.mint("user-1");
    const client = createCloudClient(token, standin.url);
    await client.mutation("scanner:markWorkspaceDriveSharedByIdentifier", {
      workspaceId: "w",
      driveIdentifier: "/media/a",
      deviceId: "d",
      absent: undefined,
    });
    const [call] = await standin.calls();
    expect(call).toMatchObject({
      path: "scanner:markWorkspaceDriveSharedByIdentifier",
      kind: "mutation",
      format: "convex_encoded_json",
      args: [{ deviceId: "d", driveIdentifier: "/media/a", workspaceId: "w" }],
      headers: { convexClient: "npm-1.48.0" },
      authorization: { scheme: "Bearer", subject: "user-1", valid: true },
    });
    expect(Object.keys((call!.args as object[])[0]!)).toEqual([
      "deviceId",
      "driveIdentifier",
      "workspaceId",
    ]);
  });

  it("sends no authorization without a token, and the stand-in refuses tagged NaN", async () => {
    const client = createCloudClient(null, standin.url);
    await expect(client.query(MEMBERSHIP, { deviceId: "d" })).rejects.toThrow("Unauthenticated");
    client.setToken(await standin.mint("user-1"));
    await expect(client.query(MEMBERSHIP, { deviceId: Number.NaN })).rejects.toThrow("$float");
    const calls = await standin.calls();
    expect(calls.map((call) => call.authorization?.scheme ?? null)).toEqual([null, "Bearer"]);
  });

  it("refuses to exist without a workspace address", () => {
    expect(() => createCloudClient("token", "")).toThrow("No workspace service is configured.");
  });
});

describe("answers", () => {
  const JSON_TYPE = "application/json";
  const UNREADABLE = "The workspace service sent an answer Tolvane could not read.";
  const EXPIRED = "Your cloud session has expired. Sign in again before syncing scanner metadata.";
  const GATEWAY_PAGE = "<html><body><h1>502 Bad Gateway</h1><p>token</p></body></html>";
  // message: the error's; user: what the user reads (the message unless given); detail: the raw
  // text kept on the error.
  it.each([
    { name: "success", fault: null, value: null },
    {
      name: "an error with errorData",
      fault: { status: 200, errorMessage: "Drive is locked", errorData: { code: "locked" } },
      message: "Drive is locked",
      data: { code: "locked" },
    },
    {
      name: "560, a service error",
      fault: { status: 560, errorMessage: "Scan not found" },
      message: "Scan not found",
    },
    {
      name: "503 with the service's error",
      fault: { status: 503, errorMessage: "Service temporarily unavailable" },
      message: "Service temporarily unavailable",
    },
    {
      name: "503 whose service error is about the session",
      fault: { status: 503, errorMessage: "Unauthenticated" },
      message: "Unauthenticated",
      user: EXPIRED,
    },
    {
      name: "500 with a text",
      fault: { status: 500, body: "Internal failure", contentType: "text/plain" },
      message: "The workspace service answered 500 Internal Server Error. Try again later.",
      detail: "Internal failure",
    },
    {
      name: "401 whose text is about the session",
      fault: { status: 401, body: "Unauthenticated: token expired.", contentType: "text/plain" },
      message: "The workspace service answered 401 Unauthorized. Try again later.",
      detail: "Unauthenticated: token expired.",
      user: EXPIRED,
    },
    {
      name: "a gateway's page, whatever words it holds",
      fault: { status: 502, body: GATEWAY_PAGE },
      message: "The workspace service answered 502 Bad Gateway. Try again later.",
      detail: GATEWAY_PAGE,
    },
    {
      name: "another shape",
      fault: { status: 200, body: '{"status":"later"}', contentType: JSON_TYPE },
      message: UNREADABLE,
      detail: '{"status":"later"}',
    },
    {
      name: "success without a value",
      fault: { status: 200, body: '{"status":"success"}', contentType: JSON_TYPE },
      message: UNREADABLE,
    },
    {
      name: "a page answered 200",
      fault: { status: 200, body: GATEWAY_PAGE },
      message: UNREADABLE,
      detail: GATEWAY_PAGE,
    },
  ])("$name", async ({ fault, value, message, data, detail, user }) => {
    await standin.control("seed", {
      memberships: [{ userId: "user-1", workspaceId: "w1", workspaceName: "Studio" }],
    });
    if (fault) await standin.control("fault", { function: { path: MEMBERSHIP, ...fault } });
    const client = createCloudClient(await standin.mint("user-2"), standin.url);
    const call = client.query(MEMBERSHIP, { deviceId: "d" });
    if (message === undefined) return expect(await call).toBe(value);
    const error = await call.then(
      () => null,
      (thrown: unknown) => thrown,
    );
    expect(error).toBeInstanceOf(Error);
    expect((error as Error).message).toBe(message);
    expect(cloudSyncErrorMessage(error)).toBe(user ?? message);
    if (detail !== undefined) expect(cloudErrorDetail(error)).toBe(detail);
    if (data) {
      expect(error).toBeInstanceOf(ConvexError);
      expect((error as ConvexError<string>).data).toEqual(data);
    } else {
      expect(error).not.toBeInstanceOf(ConvexError);
    }
  });
});

describe("mutations of one client", () => {
  it("go one at a time, even when the first fails late, while queries and actions go out", async () => {
    const client = createCloudClient(await standin.mint("user-1"), standin.url);
    const first = "scanner:markScanFailed";
    const second = "scanner:deleteDriveByIdentifier";
    const { holdId } = await standin.control<{ holdId: number }>("fault", {
      hold: { target: "function", path: first },
      function: { path: first, status: 560, errorMessage: "Late failure" },
    });
    const firstDone = client.mutation(first, { scanId: "s" }).then(
      () => "resolved",
      (error: Error) => error.message,
    );
    const secondDone = client.mutation(second, { driveIdentifier: "/media/a" });
    await expect(client.query(MEMBERSHIP, { deviceId: "d" })).resolves.toBeNull();
    await expect(
      client.action("r2:createThumbnailManifestUploadUrl", { contentType: "x", scanId: "s" }),
    ).rejects.toThrow();
    const whileHeld = await standin.control<{ held: { waiting: number }[] }>("state");
    expect(whileHeld.held[0]?.waiting).toBe(1);
    expect((await standin.calls()).map((call) => call.path)).not.toContain(second);

    await standin.control("release", { holdId });
    expect(await firstDone).toBe("Late failure");
    await expect(secondDone).resolves.toBeNull();
    const paths = (await standin.calls()).map((call) => call.path);
    expect(paths.indexOf(first)).toBeLessThan(paths.indexOf(second));
  });
});

const ITEM = {
  contentType: "image/jpeg",
  format: "jpg",
  path: "a.jpg",
  pathHash: "h",
  r2Key: "k",
  size: 10,
  type: "thumbnail",
};
const GROUP = {
  count: 2,
  groupKey: "g",
  name: "a.jpg",
  paths: ["a.jpg", "b/a.jpg"],
  sizeBytes: 5,
  wastedBytes: 5,
};

// [wrapper, function, arguments given, arguments sent (when they differ)]
type Row = [name: keyof typeof services, path: string, args: object, sent?: object];
const FULL_BEGIN = {
  availableBytes: 1,
  clientName: "c",
  color: "red",
  deviceId: "d",
  driveIdentifier: "/m/A",
  driveName: "A",
  localScanId: "l",
  nickname: "n",
  notes: "o",
  rootPath: "/m/A",
  tags: ["t"],
  totalBytes: 2,
  workType: "w",
  workspaceId: "ws",
  workspaceShareSource: "manual",
  workspaceSharedAt: 3,
};
const BARE_BEGIN = {
  deviceId: "d",
  driveIdentifier: "/m/A",
  driveName: "A",
  localScanId: "l",
  rootPath: "/m/A",
};
const NO_DETAILS = { clientName: "", color: "", nickname: "", notes: "", workType: "" };
const COMPLETE = {
  deviceId: "d",
  duplicateFileCount: 1,
  duplicateFolderCount: 0,
  duplicateFolderGroupCount: 0,
  duplicateFolderWastedBytes: 0,
  duplicateGroupCount: 1,
  duplicateWastedBytes: 5,
  fileCount: 3,
  folderCount: 1,
  scanId: "s",
  storageBreakdown: [],
};

const ROWS: Row[] = [
  [
    "beginScan",
    "scanner:beginScan",
    { ...BARE_BEGIN, nickname: null, availableBytes: null, tags: undefined },
    { ...BARE_BEGIN, ...NO_DETAILS },
  ],
  ["beginScan", "scanner:beginScan", FULL_BEGIN],
  ["addFileBatch", "files:addBatch", { entries: [] }],
  [
    "importDuplicateGroupBatch",
    "scanner:importDuplicateGroupBatch",
    { groups: [GROUP], scanId: "s" },
  ],
  [
    "importDuplicateFolderGroupBatch",
    "scanner:importDuplicateFolderGroupBatch",
    { groups: [{ ...GROUP, fileCount: 3 }], scanId: "s" },
  ],
  ["completeScan", "scans:complete", COMPLETE],
  ["markScanFailed", "scanner:markScanFailed", { scanId: "s" }],
  ["cleanupCancelledScanBatch", "scanner:cleanupCancelledScanBatch", { scanId: "s" }],
  [
    "cleanupReplacedScanFilesBatch",
    "scanner:cleanupReplacedScanFilesBatch",
    { currentScanId: "s" },
  ],
  [
    "reusableR2ThumbnailsForPaths",
    "files:reusableR2ThumbnailsForPaths",
    { paths: ["a.jpg"], scanId: "s" },
  ],
  [
    "createThumbnailPackUploadUrl",
    "r2:createThumbnailPackUploadUrl",
    { contentType: "application/octet-stream", packId: "p1", scanId: "s" },
  ],
  ["attachR2ThumbnailBatch", "files:attachR2ThumbnailBatch", { items: [ITEM], scanId: "s" }],
  [
    "createThumbnailManifestUploadUrl",
    "r2:createThumbnailManifestUploadUrl",
    { contentType: "application/x-ndjson", scanId: "s" },
  ],
  [
    "completeThumbnailSync",
    "scans:completeThumbnailSync",
    { count: 1, format: "jpg", manifestR2Key: "m", scanId: "s", sizeBytes: 10, status: "complete" },
  ],
  [
    "workspaceCatalogueExport",
    "scanner:workspaceCatalogueExport",
    { deviceId: "d", maxEntries: 5000, sinceVersion: 0 },
  ],
  [
    "acknowledgeWorkspaceCataloguePull",
    "scanner:acknowledgeWorkspaceCataloguePull",
    { deviceId: "d", lastPulledVersion: 4 },
  ],
  [
    "markWorkspaceDriveSharedByIdentifier",
    "scanner:markWorkspaceDriveSharedByIdentifier",
    { deviceId: "d", driveIdentifier: "/m/A", workspaceId: "ws" },
  ],
  [
    "updateDriveMetadataByIdentifier",
    "scanner:updateDriveMetadataByIdentifier",
    { deviceId: "d", driveIdentifier: "/m/A", notes: null, tags: null, extra: "never sent" },
    { ...NO_DETAILS, deviceId: "d", driveIdentifier: "/m/A", tags: [] },
  ],
  ["deleteDriveByIdentifier", "scanner:deleteDriveByIdentifier", { driveIdentifier: "/m/A" }],
  ["workspaceMembership", "scanner:workspaceMembership", { deviceId: "d" }],
];

describe("service wrappers", () => {
  let client: CloudClient;
  beforeAll(async () => {
    client = createCloudClient(await standin.mint("user-1"), standin.url);
  });

  it.each(ROWS)("%s sends %s with exactly its arguments", async (name, path, args, sent) => {
    const wrapper = services[name] as (client: CloudClient, args: object) => Promise<unknown>;
    const outcome = await wrapper(client, args).then(
      () => "",
      (error: Error) => error.message,
    );
    // Handlers may refuse unknown scans, never the arguments' keys.
    expect(outcome).not.toMatch(/Refused key/);
    const [call] = await standin.calls();
    expect(call?.path).toBe(path);
    expect(call?.args).toEqual([sent ?? args]);
  });

  it("covers every service function", () => {
    const wrapped = new Set(ROWS.map(([name]) => name));
    expect([...wrapped].sort()).toEqual(
      Object.keys(services)
        .filter((key) => typeof services[key as keyof typeof services] === "function")
        .sort(),
    );
  });

  it("answers the membership seeded for the signed-in account", async () => {
    await standin.control("seed", {
      memberships: [{ userId: "user-1", workspaceId: "w1", workspaceName: "Studio" }],
    });
    expect(await services.workspaceMembership(client, { deviceId: "d" })).toEqual({
      workspaceId: "w1",
      workspaceName: "Studio",
    });
  });
});

describe("answers the callers rely on", () => {
  const UNREADABLE = "The workspace service sent an answer Tolvane could not read.";
  const EXPORT = "scanner:workspaceCatalogueExport";
  const exportArgs = { deviceId: "d", maxEntries: 5000, sinceVersion: 0 };
  const good = { events: [], exports: [{}], skipped: [], latestVersion: 3 };
  it.each([
    ["the export's full shape", EXPORT, good, good],
    ["the export as null", EXPORT, null, UNREADABLE],
    ["exports that are no list", EXPORT, { ...good, exports: {} }, UNREADABLE],
    ["no events", EXPORT, { ...good, events: undefined }, UNREADABLE],
    ["a version that is text", EXPORT, { ...good, latestVersion: "3" }, UNREADABLE],
    ["beginScan's ids", "scanner:beginScan", { driveId: "d1", scanId: "s1" }, null],
    ["beginScan as null", "scanner:beginScan", null, UNREADABLE],
    ["beginScan without a scan id", "scanner:beginScan", { driveId: "d1" }, UNREADABLE],
    [
      "an upload address without a key",
      "r2:createThumbnailManifestUploadUrl",
      { uploadUrl: "http://x", method: "PUT" },
      UNREADABLE,
    ],
  ])("%s", async (_, path, value, expected) => {
    await standin.control("fault", {
      function: {
        path,
        body: JSON.stringify({ status: "success", value, logLines: [] }),
        contentType: "application/json",
      },
    });
    const client = createCloudClient(await standin.mint("user-1"), standin.url);
    const calls: Record<string, () => Promise<unknown>> = {
      [EXPORT]: () => services.workspaceCatalogueExport(client, exportArgs),
      "scanner:beginScan": () =>
        services.beginScan(client, {
          deviceId: "d",
          driveIdentifier: "/m/A",
          driveName: "A",
          localScanId: "l",
          rootPath: "/m/A",
        }),
      "r2:createThumbnailManifestUploadUrl": () =>
        services.createThumbnailManifestUploadUrl(client, { contentType: "t", scanId: "s" }),
    };
    const outcome = await calls[path]!().then(
      (answer) => answer,
      (error: Error) => error.message,
    );
    expect(outcome).toEqual(expected ?? value);
  });
});
