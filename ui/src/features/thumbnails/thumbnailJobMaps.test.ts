import { afterEach, describe, expect, test, vi } from "vitest";
import { keys, S10_A, S1_A, S1_B, S2_A, seeded } from "../previews/testThumbnailMaps";
import {
  dropScanThumbnails,
  forgetThumbnailMisses,
  thumbnailMaps,
} from "../previews/thumbnailMaps";
import { createThumbnailJobs, type ThumbnailJobDeps } from "./thumbnailJob";

afterEach(() => {
  vi.restoreAllMocks();
});

describe("the window's maps under the preview jobs", () => {
  test("progress forgets its scan's misses, a finished job every miss, deletion the scan", async () => {
    vi.spyOn(console, "info").mockImplementation(() => {});
    dropScanThumbnails(["s1", "s2", "s10"]);
    forgetThumbnailMisses();
    seeded(thumbnailMaps);
    const deps: ThumbnailJobDeps = {
      ping: async () => "pong",
      generate: async () => ({
        totalCandidates: 1,
        cached: 0,
        generated: 1,
        skipped: 0,
        failed: 0,
      }),
      listFailures: async () => [],
      notify: async () => undefined,
      publish: () => {},
      setMessage: () => {},
      rootOf: () => "/media/u/Drive",
      forgetThumbnailMisses,
    };
    const jobs = createThumbnailJobs(deps);
    const progress = (scanId: string, processed: number) =>
      jobs.progressEvent({
        scanId,
        phase: "processing",
        totalCandidates: 5,
        processed,
        cached: 0,
        generated: processed,
        skipped: 0,
        failed: 0,
        currentPath: null,
        lastFailure: null,
      });

    progress("s1", 0);
    expect(keys(thumbnailMaps.localThumbnailMisses)).toEqual([S1_A, S1_B, S10_A].sort());
    progress("s1", 1);
    expect(keys(thumbnailMaps.localThumbnailMisses)).toEqual([S10_A]);

    await jobs.run(
      "s2",
      { rootPath: "/media/u/Drive", entriesText: "[]", entryCount: 0 },
      "background",
    );
    expect(keys(thumbnailMaps.localThumbnailMisses)).toEqual([]);

    dropScanThumbnails(["s2"]);
    expect(thumbnailMaps.localThumbnailUrls.has(S2_A)).toBe(false);
  });
});
