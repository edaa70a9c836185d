import { describe, expect, test } from "vitest";
import { MEMBERSHIP_RETRY_DELAY_MS, membershipRetryAt } from "./membershipRetry";

describe("membership retry", () => {
  const failedAt = 1_000_000;
  test.each([
    ["the timer after a first failure", failedAt + MEMBERSHIP_RETRY_DELAY_MS, null, 1_030_000],
    ["focus before any retry goes at once", failedAt + 5_000, null, 1_005_000],
    ["the timer after a failed retry waits out the minute", 1_060_000, 1_030_000, 1_090_000],
    ["focus right after a retry waits out the minute", 1_031_000, 1_030_000, 1_090_000],
    ["focus a minute after the last retry goes at once", 1_095_000, 1_030_000, 1_095_000],
  ])("%s", (_name, wishedAt, lastRetryAt, expected) =>
    expect(membershipRetryAt(wishedAt, lastRetryAt)).toBe(expected),
  );
});
