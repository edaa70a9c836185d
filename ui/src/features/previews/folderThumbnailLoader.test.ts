import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type {
  CatalogueEntry,
  CatalogueScanSummary,
  ScanThumbnail,
  ScanThumbnailBatchItem,
} from "../../native/records";
import {
  createFolderThumbnailLoader,
  type FolderThumbnailCommands,
  type FolderThumbnailView,
} from "./folderThumbnailLoader";
import { testEntry } from "./testEntry";
import { createThumbnailMaps, thumbnailKey } from "./thumbnailMaps";

vi.spyOn(console, "log").mockImplementation(() => {});
vi.spyOn(console, "warn").mockImplementation(() => {});

const THUMBNAIL: ScanThumbnail = {
  contentType: "image/jpeg",
  dataBase64: "AAAA",
  sizeBytes: 3,
  orientation: null,
};

const summary = (id: string) =>
  ({ session: { id, rootPath: `/media/u/${id}` } }) as unknown as CatalogueScanSummary;

const photos = (count: number, fields: Partial<CatalogueEntry> = {}) =>
  Array.from({ length: count }, (_, i) =>
    testEntry(`Day/p${String(i).padStart(3, "0")}.jpg`, fields),
  );

const items = (paths: string[]): ScanThumbnailBatchItem[] =>
  paths.map((relativePath) => ({ relativePath, thumbnail: THUMBNAIL }));

// Commands that answer nothing unless a test says otherwise; every call is recorded.
function harness(overrides: Partial<FolderThumbnailCommands> = {}) {
  const maps = createThumbnailMaps();
  const defaults = {
    getLocalDisplayThumbnails: vi.fn<FolderThumbnailCommands["getLocalDisplayThumbnails"]>(
      async () => [],
    ),
    getLocalThumbnails: vi.fn<FolderThumbnailCommands["getLocalThumbnails"]>(async () => []),
    repairLocalDisplayThumbnails: vi.fn<FolderThumbnailCommands["repairLocalDisplayThumbnails"]>(
      async () => [],
    ),
    getOrGenerateLocalThumbnail: vi.fn<FolderThumbnailCommands["getOrGenerateLocalThumbnail"]>(
      async () => null,
    ),
    downloadWorkspaceThumbnails: vi.fn<FolderThumbnailCommands["downloadWorkspaceThumbnails"]>(
      async () => ({ loaded: [], failed: [] }),
    ),
  };
  // The overrides are vi.fn mocks too.
  const commands = { ...defaults, ...overrides } as typeof defaults;
  const loader = createFolderThumbnailLoader(maps, commands);
  let view: FolderThumbnailView = {
    summary: summary("s1"),
    jobScanId: null,
    jobPhase: null,
    entries: [],
    folderPath: "Day",
    isConnected: false,
    gatewayBaseUrl: "",
  };
  const show = (patch: Partial<FolderThumbnailView>) => {
    view = { ...view, ...patch };
    loader.update(view);
  };
  const displayAsked = () =>
    commands.getLocalDisplayThumbnails.mock.calls.map(([args]) => args.relativePaths);
  return { maps, commands, loader, show, displayAsked };
}

const key = (path: string) => thumbnailKey("s1", path);
const settle = (ms = 0) => vi.advanceTimersByTimeAsync(ms);

// A promise the test resolves.
function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("folder thumbnail loader", () => {
  test("the window: 36 in chunks of 8, then 132, 160, and 256 and 300 once all render", async () => {
    // Every display copy exists, so each pass asks only what the window added.
    const h = harness({
      getLocalDisplayThumbnails: vi.fn(async ({ relativePaths }) => items(relativePaths)),
    });
    const all = photos(300);
    h.show({ entries: all.slice(0, 160) });
    await settle();
    expect(h.loader.visibleThumbnailEntries()).toHaveLength(36);
    expect(h.displayAsked().map((paths) => paths.length)).toEqual([8, 8, 8, 8, 4]);
    expect(h.commands.getLocalThumbnails).not.toHaveBeenCalled();

    const sizes: number[] = [];
    for (let step = 0; step < 3; step++) {
      await settle(250);
      sizes.push(h.loader.visibleThumbnailEntries().length);
    }
    expect(sizes).toEqual([132, 160, 160]);
    h.show({ entries: all });
    for (let step = 0; step < 3; step++) {
      await settle(250);
      sizes.push(h.loader.visibleThumbnailEntries().length);
    }
    expect(sizes.slice(3)).toEqual([256, 300, 300]);
    // Asked once each, in the folder's order.
    expect(h.displayAsked().flat()).toEqual(all.map((entry) => entry.relativePath));
    expect(h.maps.localThumbnailUrls.size).toBe(300);
  });

  test.each([
    ["disconnected", { isConnected: false, jobScanId: null }, 0],
    ["the job runs for this scan", { isConnected: true, jobScanId: "s1" }, 0],
    ["the job runs for another scan", { isConnected: true, jobScanId: "s2" }, 3],
    ["connected, no job", { isConnected: true, jobScanId: null }, 3],
  ])("generation when %s", async (_name, patch, generated) => {
    const h = harness();
    h.show({ entries: photos(3), ...patch });
    await settle();
    expect(h.commands.getLocalThumbnails).toHaveBeenCalledTimes(1);
    expect(h.commands.getOrGenerateLocalThumbnail).toHaveBeenCalledTimes(generated);
    // Only an entry generation could not make is a miss: a disconnected drive's stay icons.
    expect(h.maps.localThumbnailMisses.size).toBe(generated);
    if (generated > 0) {
      expect(h.commands.getOrGenerateLocalThumbnail.mock.calls[0]![0]).toEqual({
        scanId: "s1",
        rootPath: "/media/u/s1",
        relativePath: "Day/p000.jpg",
      });
    }
  });

  test.each([
    ["the job runs for this scan", { isConnected: true, jobScanId: "s1" }, []],
    ["disconnected", { isConnected: false, jobScanId: null }, [24, 6]],
    ["the job runs for another scan", { isConnected: false, jobScanId: "s2" }, [24, 6]],
  ])("repair pass when %s", async (_name, patch, chunkSizes) => {
    const h = harness({
      repairLocalDisplayThumbnails: vi.fn(async ({ relativePaths }) =>
        items(relativePaths.slice(0, 1)),
      ),
    });
    h.show({ entries: photos(30), ...patch });
    await settle(499);
    expect(h.commands.repairLocalDisplayThumbnails).not.toHaveBeenCalled();
    await settle(1);
    const asked = h.commands.repairLocalDisplayThumbnails.mock.calls.map(([a]) => a.relativePaths);
    expect(asked.map((paths) => paths.length)).toEqual(chunkSizes);
    expect(h.maps.localThumbnailUrls.size).toBe(chunkSizes.length);
  });

  test("a change cancels the repair timer; a change during the repair stops it after its chunk", async () => {
    const first = deferred<ScanThumbnailBatchItem[]>();
    const repairs = vi
      .fn<FolderThumbnailCommands["repairLocalDisplayThumbnails"]>()
      .mockImplementationOnce(() => first.promise)
      .mockImplementation(async () => []);
    const h = harness({ repairLocalDisplayThumbnails: repairs });
    h.show({ entries: photos(30) });
    await settle(400);
    h.show({ jobPhase: "processing" });
    await settle(400);
    expect(repairs).not.toHaveBeenCalled();
    await settle(100);
    expect(repairs).toHaveBeenCalledTimes(1);
    h.show({ jobPhase: "writing" });
    first.resolve(items(["Day/p000.jpg"]));
    await settle();
    // The chunk in flight still counts; the second chunk is never sent by that pass.
    expect(h.maps.localThumbnailUrls.has(key("Day/p000.jpg"))).toBe(true);
    expect(repairs).toHaveBeenCalledTimes(1);
    await settle(500);
    expect(repairs).toHaveBeenCalledTimes(3);
  });

  test("a failed download is not asked again; misses are asked again after job progress", async () => {
    const h = harness({
      downloadWorkspaceThumbnails: vi.fn<FolderThumbnailCommands["downloadWorkspaceThumbnails"]>(
        async (_scan, entries) => ({
          loaded: [],
          failed: entries.map((entry) => entry.relativePath),
        }),
      ),
    });
    const cloud = testEntry("Day/cloud.jpg", { thumbnailR2Key: "k/cloud.jpg" });
    const local = testEntry("Day/local.jpg");
    h.show({ entries: [cloud, local], isConnected: true, gatewayBaseUrl: "https://host" });
    await settle();
    expect(h.maps.cloudThumbnailFailures.has(key(cloud.relativePath))).toBe(true);
    expect(h.maps.localThumbnailMisses.has(key(local.relativePath))).toBe(true);
    const generated = () =>
      h.commands.getOrGenerateLocalThumbnail.mock.calls.map(([a]) => a.relativePath);
    expect(generated()).toEqual([cloud.relativePath, local.relativePath]);

    // A job starts: nothing is asked while everything is marked.
    h.show({ jobScanId: "s1", jobPhase: "processing" });
    await settle();
    expect(h.commands.getLocalDisplayThumbnails).toHaveBeenCalledTimes(1);
    // Its progress forgets the scan's misses, and the next pass asks them again.
    h.maps.forgetMisses("s1");
    h.show({ jobScanId: null, jobPhase: null });
    await settle();
    expect(h.displayAsked()).toEqual([
      [cloud.relativePath, local.relativePath],
      [local.relativePath],
    ]);
    expect(h.commands.downloadWorkspaceThumbnails).toHaveBeenCalledTimes(1);
  });

  test("a stale pass stops at its next check and releases its keys", async () => {
    const display = deferred<ScanThumbnailBatchItem[]>();
    const h = harness({ getLocalDisplayThumbnails: vi.fn(() => display.promise) });
    h.show({ entries: photos(3), isConnected: true });
    await settle();
    expect(h.maps.isInFlight(key("Day/p000.jpg"))).toBe(true);
    // The folder's work moves on while the first command is out.
    h.loader.markFolderThumbnailWork("s1", "Elsewhere");
    display.resolve(items(["Day/p000.jpg"]));
    await settle();
    expect(h.commands.getLocalThumbnails).not.toHaveBeenCalled();
    expect(h.maps.localThumbnailUrls.size).toBe(0);
    expect(h.maps.isInFlight(key("Day/p000.jpg"))).toBe(false);
  });

  test("generation checks the pass before each entry", async () => {
    const first = deferred<ScanThumbnail | null>();
    const generate = vi
      .fn<FolderThumbnailCommands["getOrGenerateLocalThumbnail"]>()
      .mockImplementationOnce(() => first.promise)
      .mockImplementation(async () => THUMBNAIL);
    const h = harness({ getOrGenerateLocalThumbnail: generate });
    h.show({ entries: photos(3), isConnected: true });
    await settle();
    expect(generate).toHaveBeenCalledTimes(1);
    h.show({ gatewayBaseUrl: "https://host" });
    first.resolve(THUMBNAIL);
    await settle();
    // The stale pass stops before its second entry; its follow-up asks all three again, the
    // cheapest source first.
    const displayOrder = h.commands.getLocalDisplayThumbnails.mock.invocationCallOrder;
    expect(displayOrder).toHaveLength(2);
    expect(generate.mock.invocationCallOrder[1]).toBeGreaterThan(displayOrder[1]!);
    expect(h.displayAsked()[1]).toEqual(photos(3).map((entry) => entry.relativePath));
  });

  test("overlapping passes never ask a key another holds; a stale pass's keys are asked again", async () => {
    const answers: ReturnType<typeof deferred<ScanThumbnailBatchItem[]>>[] = [];
    const outstanding = new Set<string>();
    const overlaps: string[] = [];
    // Every display copy exists: a key answered by a current pass gets its picture.
    const h = harness({
      getLocalDisplayThumbnails: vi.fn<FolderThumbnailCommands["getLocalDisplayThumbnails"]>(
        ({ relativePaths }) => {
          overlaps.push(...relativePaths.filter((path) => outstanding.has(path)));
          relativePaths.forEach((path) => outstanding.add(path));
          const answer = deferred<ScanThumbnailBatchItem[]>();
          answers.push(answer);
          return answer.promise.then((found) => {
            relativePaths.forEach((path) => outstanding.delete(path));
            return found.length > 0 ? found : items(relativePaths);
          });
        },
      ),
    });
    h.show({ entries: photos(160) });
    await settle(250);
    await settle(250);
    // Three passes have started, each while the one before waited on its first chunk; no
    // change follows, so only the follow-ups can ask what the two stale passes held.
    for (let i = 0; i < 60 && answers.length > 0; i++) {
      answers.shift()!.resolve([]);
      await settle();
    }
    expect(overlaps).toEqual([]);
    expect(h.displayAsked()[0]).toEqual(photos(8).map((entry) => entry.relativePath));
    for (const entry of photos(160)) {
      expect(h.maps.localThumbnailUrls.has(key(entry.relativePath))).toBe(true);
      expect(h.maps.isInFlight(key(entry.relativePath))).toBe(false);
    }
  });

  test("nothing is loaded without an open scan", async () => {
    const h = harness();
    h.show({ summary: null, entries: photos(3), isConnected: true });
    await settle(1000);
    expect(h.loader.visibleThumbnailEntries()).toEqual([]);
    expect(h.commands.getLocalDisplayThumbnails).not.toHaveBeenCalled();
    expect(h.commands.repairLocalDisplayThumbnails).not.toHaveBeenCalled();
  });
});
