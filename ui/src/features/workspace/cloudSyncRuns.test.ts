import { describe, expect, test } from "vitest";
import { UploadCancelledError } from "./cloudErrors";
import { CloudSyncRuns, type CloudSyncPauseController } from "./cloudSyncRuns";

// A batch that ends when told to.
function deferred() {
  let resolve!: () => void;
  const promise = new Promise<void>((done) => (resolve = done));
  return { promise, resolve };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

// A sync's batch loop: a pause point before every batch, as the upload has them.
async function runBatches(
  pauses: CloudSyncPauseController,
  signal: AbortSignal,
  batches: { promise: Promise<void> }[],
  started: number[],
) {
  for (const [index, batch] of batches.entries()) {
    await pauses.waitIfPaused(signal);
    started.push(index + 1);
    await batch.promise;
  }
}

describe("pausing a sync", () => {
  test("a pause during batch 3 lets it finish; batch 4 starts after the resume", async () => {
    const runs = new CloudSyncRuns();
    runs.begin("s");
    const waits: boolean[] = [];
    const batches = [deferred(), deferred(), deferred(), deferred()];
    batches[0]!.resolve();
    batches[1]!.resolve();
    const started: number[] = [];
    const signal = runs.abortController("s").signal;
    const done = runBatches(
      runs.pauseController("s", (localWork) => waits.push(localWork)),
      signal,
      batches,
      started,
    );
    await settle();
    expect(started).toStrictEqual([1, 2, 3]);

    expect(runs.togglePause("s")).toBe("paused");
    expect(runs.pausedIds()).toStrictEqual(["s"]);
    batches[2]!.resolve();
    await settle();
    expect(started).toStrictEqual([1, 2, 3]);
    expect(waits).toStrictEqual([false]);

    expect(runs.togglePause("s")).toBe("released");
    batches[3]!.resolve();
    await done;
    expect(started).toStrictEqual([1, 2, 3, 4]);
    expect(runs.pausedIds()).toStrictEqual([]);
  });

  test("paused for local work, then by the user: stays paused after the local work ends", async () => {
    const runs = new CloudSyncRuns();
    runs.begin("s");
    runs.begin("t");
    expect(runs.applyLocalWork(true)).toStrictEqual({ paused: ["s", "t"], released: [] });
    expect(runs.applyLocalWork(true)).toStrictEqual({ paused: [], released: [] });
    expect(runs.isPausedByLocalWorkOnly("s")).toBe(true);

    const waits: boolean[] = [];
    let resumed = false;
    const signal = runs.abortController("s").signal;
    const waiting = runs
      .waitIfPaused("s", signal, (localWork) => waits.push(localWork))
      .then(() => (resumed = true));
    // The user's toggle on a sync held by local work only pauses it too.
    expect(runs.togglePause("s")).toBe("paused");
    expect(runs.isPausedByLocalWorkOnly("s")).toBe(false);

    expect(runs.applyLocalWork(false)).toStrictEqual({ paused: [], released: ["t"] });
    await settle();
    expect(resumed).toBe(false);
    expect(runs.pausedIds()).toStrictEqual(["s"]);
    expect(waits).toStrictEqual([true]);

    expect(runs.togglePause("s")).toBe("released");
    await waiting;
    expect(resumed).toBe(true);
  });

  test("a sync held by two reasons goes on only when both are gone", async () => {
    const runs = new CloudSyncRuns();
    runs.begin("s");
    runs.pause("s", "user");
    runs.pause("s", "local-work");
    expect(runs.resume("s", "user")).toBe("still-paused");
    expect(runs.resume("s", "user")).toBe("not-held");
    expect(runs.resume("s", "local-work")).toBe("released");
  });

  test("only running syncs are paused", () => {
    const runs = new CloudSyncRuns();
    expect(runs.pause("gone", "user")).toBe(false);
    expect(runs.togglePause("gone")).toBeNull();
    expect(runs.applyLocalWork(true)).toStrictEqual({ paused: [], released: [] });
    expect(runs.pausedIds()).toStrictEqual([]);
  });

  test.each([
    ["while waiting", false],
    ["before the wait", true],
  ])("an abort %s ends the pause point with UploadCancelledError", async (_name, early) => {
    const runs = new CloudSyncRuns();
    runs.begin("s");
    runs.pause("s", "user");
    const controller = runs.abortController("s");
    if (early) controller.abort();
    const waiting = runs.waitIfPaused("s", controller.signal);
    expect(runs.abort(["s"])).toStrictEqual(["s"]);
    await expect(waiting).rejects.toBeInstanceOf(UploadCancelledError);
    await expect(waiting).rejects.toThrow("Upload cancelled.");
  });

  test("an unpaused pause point still checks for cancellation", async () => {
    const runs = new CloudSyncRuns();
    runs.begin("s");
    const controller = runs.abortController("s");
    await expect(runs.waitIfPaused("s", controller.signal)).resolves.toBeUndefined();
    controller.abort();
    await expect(runs.waitIfPaused("s", controller.signal)).rejects.toMatchObject({
      name: "UploadCancelledError",
    });
  });
});

describe("one abort controller per sync", () => {
  test("cancelling one of two syncs leaves the other, which can still be cancelled", () => {
    const changes: [string[], string[]][] = [];
    const runs: CloudSyncRuns = new CloudSyncRuns(() =>
      changes.push([runs.runningIds(), runs.pausedIds()]),
    );
    expect(runs.begin("a")).toBe(true);
    expect(runs.begin("b")).toBe(true);
    expect(runs.begin("a")).toBe(false);
    const a = runs.abortController("a");
    const b = runs.abortController("b");

    expect(runs.abort(["a", "unknown"])).toStrictEqual(["a"]);
    expect([a.signal.aborted, b.signal.aborted]).toStrictEqual([true, false]);
    runs.finish("a");
    expect(runs.runningIds()).toStrictEqual(["b"]);

    expect(runs.abort(["b"])).toStrictEqual(["b"]);
    expect(b.signal.aborted).toBe(true);
    runs.finish("b");
    expect(runs.abort(["b"])).toStrictEqual([]);
    expect(changes).toStrictEqual([
      [["a"], []],
      [["a", "b"], []],
      [["b"], []],
      [[], []],
    ]);
  });

  test("a sync ended while paused leaves no reason behind", () => {
    const runs = new CloudSyncRuns();
    runs.begin("a");
    runs.pause("a", "user");
    runs.finish("a");
    expect([runs.isRunning("a"), runs.isPaused("a"), runs.pausedIds()]).toStrictEqual([
      false,
      false,
      [],
    ]);
  });
});
