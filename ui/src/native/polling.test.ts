import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { startPolling } from "./polling";

describe("startPolling", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it("calls at once, skips ticks while a call is pending, and stops", async () => {
    let finish: () => void = () => {};
    const poll = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    const stop = startPolling(poll, 250, "Could not poll");
    expect(poll).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1000);
    expect(poll).toHaveBeenCalledTimes(1);
    finish();
    await vi.advanceTimersByTimeAsync(250);
    expect(poll).toHaveBeenCalledTimes(2);
    stop();
    finish();
    await vi.advanceTimersByTimeAsync(1000);
    expect(poll).toHaveBeenCalledTimes(2);
  });

  it("warns on a failed call and tries again on the next tick", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const poll = vi
      .fn<() => Promise<unknown>>()
      .mockRejectedValueOnce("disk gone")
      .mockImplementation(() => {
        throw new Error("thrown");
      });
    const stop = startPolling(poll, 100, "Could not poll scan progress");
    await vi.advanceTimersByTimeAsync(100);
    expect(poll).toHaveBeenCalledTimes(2);
    expect(warn.mock.calls).toEqual([
      ["Could not poll scan progress", "disk gone"],
      ["Could not poll scan progress", new Error("thrown")],
    ]);
    stop();
  });
});
