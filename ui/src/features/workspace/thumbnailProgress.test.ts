import { describe, expect, test } from "vitest";
import { ThumbnailUploadTally } from "./thumbnailProgress";

function tally(candidates: number, elapsedMs: number[]) {
  let calls = 0;
  // The first reading is the start.
  const now = () => [0, ...elapsedMs][Math.min(calls++, elapsedMs.length)]!;
  return new ThumbnailUploadTally(candidates, now);
}

describe("thumbnail progress", () => {
  test("reports at each multiple of 100 processed and when forced", () => {
    const counts = tally(250, Array(300).fill(1000));
    const sent: number[] = [];
    const report = (force = false) => {
      if (counts.report(force)) sent.push(counts.processed);
    };
    report(true);
    counts.reused = 40;
    report(true);
    for (let i = 0; i < 60; i += 1) {
      counts.uploaded += 1;
      report();
    }
    counts.skipped += 50;
    report();
    for (let i = 0; i < 100; i += 1) {
      counts.uploaded += 1;
      report();
    }
    report(true);
    // 150 (after the skipped run) and 250 are no multiples: only the forced report names 250.
    expect(sent).toStrictEqual([0, 40, 100, 200, 250]);
  });

  test("the report: grouped counts, rate with two decimals, time left at that rate", () => {
    const counts = tally(5000, [3000]);
    counts.uploaded = 1234;
    counts.uploadedBytes = 5_000_000;
    counts.reused = 1000;
    counts.skipped = 66;
    counts.retried = 2;
    expect(counts.report(true)).toStrictEqual({
      stage: "thumbnails",
      detail: "1,234 uploaded, 1,000 reused, 66 skipped, 0 failed, 2 retries.",
      total: 5000,
      uploaded: 2300,
      uploadedBytes: 5_000_000,
      reused: 1000,
      skipped: 66,
      failed: 0,
      retries: 2,
      ratePerSecond: 766.67,
      estimatedRemainingSeconds: 2700 / 766.67,
    });
  });

  test.each([
    [
      "nothing processed: no estimate",
      0,
      10,
      500,
      { ratePerSecond: 0, estimatedRemainingSeconds: undefined },
    ],
    [
      "more processed than candidates: none remaining",
      12,
      10,
      4000,
      { ratePerSecond: 3, estimatedRemainingSeconds: 0 },
    ],
    [
      "no time passed: elapsed counts as 1 ms",
      3,
      10,
      0,
      { ratePerSecond: 3000, estimatedRemainingSeconds: 7 / 3000 },
    ],
  ])("%s", (_name, skipped, candidates, elapsedMs, expected) => {
    const counts = tally(candidates, [elapsedMs]);
    counts.skipped = skipped;
    const report = counts.report(true)!;
    expect({
      ratePerSecond: report.ratePerSecond,
      estimatedRemainingSeconds: report.estimatedRemainingSeconds,
    }).toStrictEqual(expected);
  });
});
