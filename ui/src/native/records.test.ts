import { describe, expect, it } from "vitest";
import { driveDetailsOf, type DriveDetails } from "./records";
import { NO_DRIVE_DETAILS, savedSession } from "./testRecords";

describe("driveDetailsOf", () => {
  // The metadata write and the upload send what it answers: no other field of the scan rides along.
  it.each<[string, Partial<DriveDetails>, DriveDetails]>([
    [
      "a saved scan gives its six details and nothing else",
      savedSession("s1", { nickname: "N", tags: ["a"], color: "red", workType: "W" }),
      { ...NO_DRIVE_DETAILS, nickname: "N", tags: ["a"], color: "red", workType: "W" },
    ],
    ["left-out details are none", { nickname: undefined, tags: undefined }, NO_DRIVE_DETAILS],
    [
      "tags keep only their texts",
      { tags: ["a", 1, null] as unknown as string[] },
      { ...NO_DRIVE_DETAILS, tags: ["a"] },
    ],
  ])("%s", (_, record, details) => expect(driveDetailsOf(record)).toStrictEqual(details));
});
