import { describe, expect, test } from "vitest";
import {
  formatBytes,
  formatBytesShort,
  formatCount,
  formatDate,
  formatDateTime,
  formatDuration,
} from "./format";

describe("bytes", () => {
  test.each([
    [0, "0 B", "0 B"],
    [999, "999 B", "999 B"],
    [1500, "1.50 KB", "1.5 KB"],
    [1e6, "1.00 MB", "1.0 MB"],
    [2.5e12, "2.50 TB", "2.5 TB"],
    [1e15, "1000.00 TB", "1000.0 TB"],
  ])("%d", (bytes, long, short) => {
    expect(formatBytes(bytes)).toBe(long);
    expect(formatBytesShort(bytes)).toBe(short);
  });
});

describe("durations and counts", () => {
  test.each([
    [5, "5s"],
    [75, "1m 15s"],
    [60, "1m 00s"],
    [-3, "0s"],
    [59.9, "59s"],
  ])("%d seconds", (seconds, text) => expect(formatDuration(seconds)).toBe(text));

  test("counts group in the locale's form", () => expect(formatCount(12345)).toBe("12,345"));
});

describe("dates", () => {
  // The shared formatters write what the per-call locale methods write.
  test.each(["2024-05-01T10:00:00+00:00", "1999-12-31T23:59:59.123Z", "2026-02-28T00:00:00-08:00"])(
    "%s",
    (text) => {
      const date = new Date(Date.parse(text));
      expect(formatDate(text)).toBe(date.toLocaleDateString());
      expect(formatDateTime(text)).toBe(date.toLocaleString());
    },
  );

  test("a text that does not parse is shown as it is", () => {
    expect(formatDate("yesterday")).toBe("yesterday");
    expect(formatDateTime("")).toBe("");
  });
});
