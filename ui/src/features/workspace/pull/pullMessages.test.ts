import { describe, expect, test } from "vitest";
import { CloudCallError } from "../cloudErrors";
import {
  type PullCounts,
  markerResultMessage,
  pullFailureMessage,
  pullResultMessage,
  pullingMessage,
  upToDateMessage,
} from "./pullMessages";

const counts = (changes: Partial<PullCounts> = {}): PullCounts => ({
  importedCount: 1,
  metadataUpdateCount: 0,
  localChangeCount: 0,
  staleRemoteCount: 0,
  cloudThumbnailCount: 0,
  skippedCount: 0,
  refusedCount: 0,
  ...changes,
});

const HEAD =
  "Pulled 1 workspace scans and updated 0 remote workspace drive details in the local catalogue.";

describe("result message", () => {
  test.each([
    ["every clause off", {}, HEAD],
    [
      "one local change",
      { localChangeCount: 1 },
      `${HEAD} 1 local change was already present on this computer.`,
    ],
    [
      "local changes",
      { localChangeCount: 2 },
      `${HEAD} 2 local changes were already present on this computer.`,
    ],
    [
      "one stale update",
      { staleRemoteCount: 1 },
      `${HEAD} 1 older remote update was skipped to keep newer local details.`,
    ],
    [
      "stale updates",
      { staleRemoteCount: 3 },
      `${HEAD} 3 older remote updates were skipped to keep newer local details.`,
    ],
    ["one preview", { cloudThumbnailCount: 1 }, `${HEAD} 1 cloud preview available on demand.`],
    ["previews", { cloudThumbnailCount: 3 }, `${HEAD} 3 cloud previews available on demand.`],
    [
      "skipped scans",
      { skippedCount: 1 },
      `${HEAD} 1 larger scans were skipped for this first sync pass.`,
    ],
    [
      "refused exports",
      { refusedCount: 2 },
      `${HEAD} 2 workspace scans could not be read and were left out.`,
    ],
    [
      "every clause on, grouped",
      {
        importedCount: 1234,
        metadataUpdateCount: 1234,
        localChangeCount: 1234,
        staleRemoteCount: 1234,
        cloudThumbnailCount: 1234,
        skippedCount: 1234,
        refusedCount: 1234,
      },
      "Pulled 1,234 workspace scans and updated 1,234 remote workspace drive details in the local catalogue." +
        " 1,234 local changes were already present on this computer." +
        " 1,234 older remote updates were skipped to keep newer local details." +
        " 1,234 cloud previews available on demand." +
        " 1,234 larger scans were skipped for this first sync pass." +
        " 1,234 workspace scans could not be read and were left out.",
    ],
  ])("%s", (_, changes, text) => {
    expect(pullResultMessage(counts(changes))).toBe(text);
  });
});

describe("other texts", () => {
  test.each([
    [pullingMessage("Bar Studio"), "Pulling metadata from Bar Studio into the local catalogue."],
    [upToDateMessage("Bar Studio"), "Bar Studio is already up to date on this computer."],
    [markerResultMessage("updated"), "Workspace marker updated for the web dashboard."],
    [
      markerResultMessage("missing"),
      "This scan needs a workspace sync before it can appear in the web Workspace list.",
    ],
    [
      markerResultMessage(undefined),
      "This scan needs a workspace sync before it can appear in the web Workspace list.",
    ],
  ])("%s", (text, expected) => {
    expect(text).toBe(expected);
  });

  test.each([
    [new Error("Export failed"), "Export failed"],
    // The user reads the client's sentence, never the raw answer.
    [new CloudCallError("unreadable", "The sentence.", "<html>raw</html>"), "The sentence."],
    ["Service unavailable", "Service unavailable"],
    [new Error(""), "Could not pull workspace metadata."],
    ["", "Could not pull workspace metadata."],
    [{ message: "x" }, "Could not pull workspace metadata."],
  ])("failure %j", (error, text) => {
    expect(pullFailureMessage(error)).toBe(text);
  });
});
