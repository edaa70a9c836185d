import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type {
  LocalThumbnailBatchSummary,
  LocalThumbnailFailure,
  LocalThumbnailProgress,
  LocalThumbnailProgressRecord,
} from "../../native/records";
import {
  createThumbnailJobs,
  isThumbnailJobRunning,
  INITIAL_THUMBNAIL_JOB,
  previewsReadyBody,
  thumbnailFailureMessage,
  thumbnailSummaryMessage,
  withFailure,
  type ThumbnailJobDeps,
} from "./thumbnailJob";
import { USER_IDLE_MS, watchUserActivity } from "./useUserActivity";

const SUMMARY: LocalThumbnailBatchSummary = {
  totalCandidates: 3,
  cached: 1,
  generated: 2,
  skipped: 0,
  failed: 0,
};
const RESULT = { rootPath: "/media/u/PhotoDrive", entriesText: "[]", entryCount: 0 };

function harness(overrides: Partial<ThumbnailJobDeps> = {}) {
  const messages: string[] = [];
  const notifications: string[] = [];
  const generate = vi.fn(async () => SUMMARY);
  const deps: ThumbnailJobDeps = {
    ping: async () => "pong",
    generate,
    listFailures: async () => [],
    notify: async (_title, body) => notifications.push(body),
    publish: () => {},
    setMessage: (text) => messages.push(text),
    rootOf: () => RESULT.rootPath,
    forgetThumbnailMisses: () => {},
    ...overrides,
  };
  return { jobs: createThumbnailJobs(deps), messages, notifications, generate };
}

const event = (fields: Partial<LocalThumbnailProgress>): LocalThumbnailProgress => ({
  scanId: "s1",
  phase: "processing",
  totalCandidates: 3,
  processed: 0,
  cached: 0,
  generated: 0,
  skipped: 0,
  failed: 0,
  currentPath: null,
  lastFailure: null,
  ...fields,
});

const failure = (relativePath: string, error = "decode failed"): LocalThumbnailFailure => ({
  scanId: "s1",
  relativePath,
  extension: "jpg",
  error,
  elapsedMs: 5,
});

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "info").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("a preview job", () => {
  test("a ping answered after 3.5 s loses to the 3 s limit and no batch is asked for", async () => {
    const { jobs, messages, generate } = harness({
      ping: () => new Promise((resolve) => setTimeout(() => resolve("late"), 3500)),
    });
    const run = jobs.run("s1", RESULT, "background");
    await vi.advanceTimersByTimeAsync(3600);
    await run;
    expect(generate).not.toHaveBeenCalled();
    expect(messages.at(-1)).toBe(
      "Scan saved, but local preview generation failed: Local thumbnail native command did not respond. Restart the desktop scanner and try again.",
    );
    expect(jobs.state()).toMatchObject({ progress: null, activeScanId: null, startedAt: null });
    expect(isThumbnailJobRunning(jobs.state())).toBe(false);
  });

  test("the complete event before the answer notifies once; a new job may notify again", async () => {
    let answer!: (summary: LocalThumbnailBatchSummary) => void;
    const { jobs, notifications, messages } = harness({
      generate: () => new Promise((resolve) => (answer = resolve)),
    });
    const run = jobs.run("s1", RESULT, "background");
    await vi.advanceTimersByTimeAsync(0);
    jobs.progressEvent(event({ phase: "complete", processed: 3, cached: 1, generated: 2 }));
    expect(isThumbnailJobRunning(jobs.state())).toBe(false);
    answer(SUMMARY);
    await run;
    expect(notifications).toEqual(["PhotoDrive: 3 previews ready (2 new, 1 already ready)."]);
    expect(messages.at(-1)).toBe(
      "3 local previews ready from 3 media candidates (2 new, 1 already ready).",
    );
    const again = jobs.run("s1", RESULT, "background");
    await vi.advanceTimersByTimeAsync(0);
    answer(SUMMARY);
    await again;
    expect(notifications).toHaveLength(2);
  });

  test("a rescan's job waits for its drive's running job; of those waiting the newest runs", async () => {
    const started: string[] = [];
    const answers = new Map<string, (summary: LocalThumbnailBatchSummary) => void>();
    const { jobs } = harness({
      generate: ({ scanId }) => {
        started.push(scanId);
        return new Promise((resolve) => answers.set(scanId, resolve));
      },
    });
    const first = jobs.run("s1", RESULT, "background");
    await vi.advanceTimersByTimeAsync(0);
    const replaced = jobs.run("s2", { ...RESULT, rootPath: "/media/u/PhotoDrive/" }, "complete");
    const rescan = jobs.run("s3", RESULT, "background");
    void jobs.run("o1", { ...RESULT, rootPath: "/media/u/Other" }, "background");
    await vi.advanceTimersByTimeAsync(0);
    expect(started).toEqual(["s1", "o1"]);
    answers.get("o1")!(SUMMARY);
    answers.get("s1")!(SUMMARY);
    await first;
    await replaced;
    await vi.advanceTimersByTimeAsync(0);
    expect(started).toEqual(["s1", "o1", "s3"]);
    answers.get("s3")!(SUMMARY);
    await rescan;
    expect(jobs.state()).toMatchObject({
      activeScanId: null,
      progress: { scanId: "s3", phase: "complete" },
    });
  });

  test("a poll never rolls back a newer event of the same scan", async () => {
    const { jobs } = harness({ generate: () => new Promise(() => {}) });
    void jobs.run("s1", RESULT, "background");
    await vi.advanceTimersByTimeAsync(0);
    const polled = (
      fields: Partial<LocalThumbnailProgressRecord>,
    ): LocalThumbnailProgressRecord => ({
      ...event({}),
      updatedAt: "2026-01-01T00:00:00Z",
      ...fields,
    });
    jobs.progressEvent(event({ processed: 2 }));
    jobs.pollAnswer(polled({ processed: 1 }));
    expect(jobs.state().progress?.processed).toBe(2);
    jobs.pollAnswer(polled({ processed: 3, phase: "writing" }));
    expect(jobs.state().progress).toMatchObject({ processed: 3, phase: "writing" });
    jobs.progressEvent(event({ processed: 3, phase: "complete" }));
    jobs.pollAnswer(polled({ processed: 3, phase: "processing" }));
    expect(jobs.state().progress?.phase).toBe("complete");
    jobs.pollAnswer(null);
    expect(jobs.state().progress?.phase).toBe("complete");
  });

  test("a repeated failure shows once, on top; the 25th pushes out the oldest", () => {
    const { jobs } = harness();
    for (let i = 0; i < 24; i++) jobs.failureEvent(failure(`f${i}.jpg`));
    jobs.failureEvent(failure("f3.jpg"));
    let logs = jobs.state().failureLogs;
    expect(logs).toHaveLength(24);
    expect(logs[0]!.relativePath).toBe("f3.jpg");
    expect(logs.filter((log) => log.relativePath === "f3.jpg")).toHaveLength(1);
    // The same path with another error is another item.
    jobs.failureEvent(failure("f3.jpg", "too large"));
    logs = jobs.state().failureLogs;
    expect(logs.map((log) => log.relativePath).slice(0, 2)).toEqual(["f3.jpg", "f3.jpg"]);
    expect(logs.some((log) => log.relativePath === "f0.jpg")).toBe(false);
    expect(logs.at(-1)!.relativePath).toBe("f1.jpg");
  });

  test("events of a scan deleted in this window are ignored", () => {
    const { jobs } = harness();
    jobs.markDeleted("s1");
    jobs.progressEvent(event({ processed: 1, lastFailure: failure("a.jpg") }));
    jobs.failureEvent(failure("b.jpg"));
    expect(jobs.state()).toEqual(INITIAL_THUMBNAIL_JOB);
  });
});

describe("job texts", () => {
  test.each([
    [SUMMARY, "3 local previews ready from 3 media candidates (2 new, 1 already ready)."],
    [
      { totalCandidates: 1500, cached: 0, generated: 1000, skipped: 300, failed: 200 },
      "1,000 local previews ready from 1,500 media candidates (1,000 new, 0 already ready). 200 failed. 300 unsupported or unavailable.",
    ],
  ])("summary %#", (summary, text) => expect(thumbnailSummaryMessage(summary)).toBe(text));

  test("notification bodies end with the failed part only when files failed", () => {
    expect(previewsReadyBody("/media/u/Card/", { ...SUMMARY, skipped: 4 })).toBe(
      "Card: 3 previews ready (2 new, 1 already ready).",
    );
    expect(previewsReadyBody("/media/u/Card", { ...SUMMARY, failed: 2 })).toBe(
      "Card: 3 previews ready (2 new, 1 already ready, 2 failed).",
    );
  });

  test.each([
    [new Error("boom"), "Scan saved, but local preview generation failed: boom"],
    [
      "Thumbnail generation is already running for this drive.",
      "Scan saved. Local preview generation is already running for this drive.",
    ],
    [
      { error: "", reason: "disk full" },
      "Scan saved, but local preview generation failed: disk full",
    ],
    [{ code: 7 }, 'Scan saved, but local preview generation failed: {"code":7}'],
    [
      undefined,
      "Scan saved, but local preview generation failed: Unknown preview generation error.",
    ],
  ])("failure %#", (error, text) => expect(thumbnailFailureMessage(error)).toBe(text));

  test("the failure list keeps 24", () => {
    let logs = withFailure([], failure("a.jpg"), "t0");
    logs = withFailure(logs, failure("a.jpg"), "t1");
    expect(logs).toEqual([{ ...failure("a.jpg"), timestamp: "t1" }]);
  });
});

test("a record without the phase complete is a running job; no record is not", () => {
  const record = event({});
  expect(isThumbnailJobRunning(INITIAL_THUMBNAIL_JOB)).toBe(false);
  expect(isThumbnailJobRunning({ ...INITIAL_THUMBNAIL_JOB, progress: record })).toBe(true);
  expect(
    isThumbnailJobRunning({ ...INITIAL_THUMBNAIL_JOB, progress: { ...record, phase: "complete" } }),
  ).toBe(false);
  expect(isThumbnailJobRunning({ ...INITIAL_THUMBNAIL_JOB, activeScanId: "s1" })).toBe(true);
});

test("user activity: true once, false 3 s after the last input and when unwatched", () => {
  const target = new EventTarget();
  const sent: boolean[] = [];
  const stop = watchUserActivity(target, (active) => sent.push(active));
  for (let i = 0; i < 5; i++) {
    target.dispatchEvent(new Event("pointermove"));
    vi.advanceTimersByTime(1000);
  }
  expect(sent).toEqual([true]);
  vi.advanceTimersByTime(USER_IDLE_MS - 1000 - 1);
  expect(sent).toEqual([true]);
  vi.advanceTimersByTime(1);
  expect(sent).toEqual([true, false]);
  target.dispatchEvent(new Event("keydown"));
  stop();
  expect(sent).toEqual([true, false, true, false]);
  vi.advanceTimersByTime(USER_IDLE_MS);
  target.dispatchEvent(new Event("wheel"));
  expect(sent).toHaveLength(4);
});
