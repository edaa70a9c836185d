// The upload of one scan over real HTTP against a workspace stand-in of its own (the run's one
// is reset by other files in parallel): what it sends in order, and how each kind of failure
// ends (what the service is told, what the caller hears).
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { folderDuplicateGroups } from "../catalogue/folderGroups";
import { UploadCancelledError } from "./cloudErrors";
import type { CloudSourceEntry } from "./cloudRecords";
import { CancelledAfterCompleteError, runCloudSync, type CloudSyncOptions } from "./cloudSync";
import { CloudSyncRuns } from "./cloudSyncRuns";
import type { SyncProgress } from "./syncMessages";
import type { RecordedCall } from "./testStandin";

// Kept out of the type check: the stand-in is plain JavaScript for Node.
const SPAWN = new URL("../../../../tests/workspace-standin/spawn.mjs", import.meta.url).href;
interface Spawned {
  url: string;
  control(name: string, body?: object): Promise<unknown>;
  stop(): Promise<void>;
}
let spawned: Spawned;
const standin = {
  get url() {
    return spawned.url;
  },
  control: (name: string, body: object = {}) => spawned.control(name, body),
  calls: async () => {
    const state = (await spawned.control("state")) as { requests: { type: string }[] };
    return state.requests.filter((r): r is RecordedCall => r.type === "function");
  },
  mint: async (userId: string) =>
    ((await spawned.control("mint", { userId })) as { token: string }).token,
};

beforeAll(async () => {
  const { spawnWorkspaceStandin } = (await import(/* @vite-ignore */ SPAWN)) as {
    spawnWorkspaceStandin(options: { origins: string[] }): Promise<Spawned>;
  };
  spawned = await spawnWorkspaceStandin({ origins: ["tolvane://localhost"] });
});

afterAll(() => spawned?.stop());
const ROOT = "/media/user/Photos";
const TIME = "2024-03-01T10:00:00Z";

const file = (path: string, size: number): CloudSourceEntry => ({
  fileName: path.slice(path.lastIndexOf("/") + 1),
  relativePath: path,
  extension: path.slice(path.lastIndexOf(".") + 1),
  sizeBytes: size,
  modifiedAt: TIME,
  isDirectory: false,
  photoExif: null,
});
const folder = (path: string): CloudSourceEntry => ({
  ...file(path, 0),
  extension: null,
  isDirectory: true,
});

// 1,234 entries without the root (the catalogue keeps none): A and B twins of 5 files, C with
// 1,220 unique files; the made-up root makes it 1,234.
function fixture(): CloudSourceEntry[] {
  const entries = [folder("A"), folder("B"), folder("C")];
  for (const twin of ["A", "B"]) {
    for (let i = 0; i < 5; i += 1) entries.push(file(`${twin}/f${i}.txt`, 100 + i));
  }
  for (let i = 0; i < 1220; i += 1) entries.push(file(`C/u${i}.dat`, 1000 + i));
  return entries;
}

function options(
  overrides: Partial<CloudSyncOptions> & { token?: () => Promise<string | null> },
): CloudSyncOptions {
  const entries = fixture();
  return {
    source: {
      rootPath: ROOT,
      rootTotalBytes: 1_000_000,
      rootAvailableBytes: 400_000,
      async *runs() {
        for (let at = 0; at < entries.length; at += 300) yield entries.slice(at, at + 300);
      },
      folderGroups: async () => (await folderDuplicateGroups(entries)) ?? [],
    },
    getToken: overrides.token ?? (() => standin.mint("user-1")),
    syncThumbnails: false,
    driveDetails: { nickname: "Shoot" },
    onProgress: () => {},
    signal: new AbortController().signal,
    localScanId: "local-1",
    pauseController: { waitIfPaused: async () => {} },
    destination: null,
    deviceId: "device-1",
    address: standin.url,
    ...overrides,
  };
}

const paths = async () => (await standin.calls()).map((call) => call.path);
const argsOf = async (path: string) =>
  (await standin.calls())
    .filter((call) => call.path === path)
    .map((call) => (call.args as Record<string, unknown>[])[0]!);

beforeEach(async () => {
  await standin.control("reset");
});

describe("a sync", () => {
  it("sends the drive, three record batches, the groups, the totals and the clean-up in order", async () => {
    await standin.control("fault", { hasMore: 1 });
    const progress: SyncProgress[] = [];
    const result = await runCloudSync(options({ onProgress: (p) => progress.push(p) }));
    expect(await paths()).toEqual([
      "scanner:beginScan",
      "files:addBatch",
      "files:addBatch",
      "files:addBatch",
      "scanner:importDuplicateGroupBatch",
      "scanner:importDuplicateFolderGroupBatch",
      "scans:complete",
      "scanner:cleanupReplacedScanFilesBatch",
      "scanner:cleanupReplacedScanFilesBatch",
    ]);
    const [begin] = await argsOf("scanner:beginScan");
    expect(begin).toEqual({
      availableBytes: 400_000,
      totalBytes: 1_000_000,
      clientName: "",
      color: "",
      nickname: "Shoot",
      notes: "",
      workType: "",
      deviceId: "device-1",
      driveIdentifier: ROOT,
      rootPath: ROOT,
      driveName: "Photos",
      localScanId: "local-1",
    });
    const batches = await argsOf("files:addBatch");
    expect(batches.map((b) => (b.entries as unknown[]).length)).toEqual([500, 500, 234]);
    const root = (batches[0]!.entries as Record<string, unknown>[])[0]!;
    expect(root).toMatchObject({ path: ".", kind: "folder", name: "Photos", childCount: 3 });
    expect(root).not.toHaveProperty("parentPath");
    expect(root).not.toHaveProperty("modifiedAt");
    const [complete] = await argsOf("scans:complete");
    expect(complete).toMatchObject({
      fileCount: 1230,
      folderCount: 4,
      duplicateGroupCount: 5,
      duplicateFileCount: 10,
      duplicateFolderGroupCount: 1,
    });
    expect(result.entryCount).toBe(1234);
    expect(progress.filter((p) => p.stage === "metadata").map((p) => p.detail)).toEqual([
      "Uploading file and folder metadata.",
      "Metadata batch 1",
      "Metadata batch 2",
      "Metadata batch 3",
    ]);
  });

  it("shares into a workspace with the destination's fields", async () => {
    await standin.control("seed", {
      memberships: [{ userId: "user-1", workspaceId: "w1", workspaceName: "Studio" }],
    });
    await runCloudSync(options({ destination: { workspaceId: "w1", workspaceName: "Studio" } }));
    const [begin] = await argsOf("scanner:beginScan");
    expect(begin).toMatchObject({ workspaceId: "w1", workspaceShareSource: "manual" });
    expect(typeof begin!.workspaceSharedAt).toBe("number");
  });
});

describe("a failure", () => {
  const fault = (path: string) => ({
    function: { path, errorMessage: `${path} refused` },
  });
  it.each([
    {
      name: "of beginScan reaches the caller unchanged",
      fault: fault("scanner:beginScan"),
      error: "scanner:beginScan refused",
      after: [],
    },
    {
      name: "before complete marks the cloud scan failed",
      fault: fault("scanner:importDuplicateGroupBatch"),
      error: "scanner:importDuplicateGroupBatch refused",
      after: ["scanner:markScanFailed"],
    },
    {
      name: "after complete undoes nothing",
      fault: fault("scanner:cleanupReplacedScanFilesBatch"),
      error: "scanner:cleanupReplacedScanFilesBatch refused",
      after: [],
    },
  ])("$name", async ({ fault: given, error, after }) => {
    await standin.control("fault", given);
    await expect(runCloudSync(options({}))).rejects.toThrow(error);
    const sent = await paths();
    const failedAt = sent.findIndex((path) => path === given.function.path);
    expect(sent.slice(failedAt + 1)).toEqual(after);
  });

  it("before complete forces a fresh token for markScanFailed", async () => {
    let asked = 0;
    await standin.control("fault", fault("files:addBatch"));
    await expect(
      runCloudSync(
        options({
          token: () => {
            asked += 1;
            return standin.mint("user-1");
          },
        }),
      ),
    ).rejects.toThrow("files:addBatch refused");
    // The cached token serves every call; the forced one is fetched anew.
    expect(asked).toBe(2);
    expect((await paths()).at(-1)).toBe("scanner:markScanFailed");
  });

  it("passes the original failure on when markScanFailed fails too", async () => {
    await standin.control("fault", fault("files:addBatch"));
    await standin.control("fault", fault("scanner:markScanFailed"));
    await expect(runCloudSync(options({}))).rejects.toThrow("files:addBatch refused");
  });
});

describe("a cancellation", () => {
  it("before complete cleans the cloud scan up while more is left", async () => {
    const controller = new AbortController();
    await standin.control("fault", { hasMore: 1 });
    let batches = 0;
    const sync = runCloudSync(
      options({
        signal: controller.signal,
        onProgress: (p) => {
          if (p.detail === "Metadata batch 1") controller.abort();
          if (p.stage === "metadata") batches += 1;
        },
      }),
    );
    await expect(sync).rejects.toBeInstanceOf(UploadCancelledError);
    await expect(sync).rejects.not.toBeInstanceOf(CancelledAfterCompleteError);
    expect((await paths()).slice(1)).toEqual([
      "files:addBatch",
      "scanner:cleanupCancelledScanBatch",
      "scanner:cleanupCancelledScanBatch",
    ]);
    expect(batches).toBe(2);
  });

  it("after complete is marked so and leaves the cloud copy", async () => {
    const controller = new AbortController();
    const sync = runCloudSync(
      options({
        signal: controller.signal,
        onProgress: (p) => {
          if (p.stage === "cleanup") controller.abort();
        },
      }),
    );
    await expect(sync).rejects.toBeInstanceOf(CancelledAfterCompleteError);
    const sent = await paths();
    expect(sent.at(-1)).toBe("scans:complete");
    expect(sent).not.toContain("scanner:cleanupCancelledScanBatch");
  });
});

describe("pausing", () => {
  it("lets the batch in flight finish and holds the next until resumed", async () => {
    const runs = new CloudSyncRuns();
    runs.begin("local-1");
    const sent: string[] = [];
    let resumed = false;
    const sync = runCloudSync(
      options({
        pauseController: runs.pauseController("local-1", () => {
          sent.push("waiting");
          setTimeout(() => {
            resumed = true;
            runs.resume("local-1", "user");
          }, 50);
        }),
        onProgress: (p) => {
          sent.push(p.detail);
          if (p.detail === "Metadata batch 2") runs.pause("local-1", "user");
        },
      }),
    );
    await sync;
    expect(resumed).toBe(true);
    const at = sent.indexOf("Metadata batch 2");
    expect(sent.slice(at, at + 3)).toEqual(["Metadata batch 2", "waiting", "Metadata batch 3"]);
  });

  it("ends with UploadCancelledError when aborted while waiting", async () => {
    const runs = new CloudSyncRuns();
    runs.begin("local-1");
    runs.pause("local-1", "user");
    const controller = new AbortController();
    const sync = runCloudSync(
      options({
        signal: controller.signal,
        pauseController: runs.pauseController("local-1", () => controller.abort()),
      }),
    );
    await expect(sync).rejects.toBeInstanceOf(UploadCancelledError);
    expect(await paths()).toEqual(["scanner:beginScan", "scanner:cleanupCancelledScanBatch"]);
  });
});
