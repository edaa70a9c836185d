import { describe, expect, test } from "vitest";
import type { ScanEntry } from "../../native/records";
import { lastEntryOfRun, scanResultEntryRuns } from "./folderAnalysis";
import type { FolderDuplicateGroup } from "./folderAnalysis";
import {
  FolderGroupsReceiver,
  FolderGroupsSender,
  textEntryRuns,
  type FolderGroupsReply,
  type FolderGroupsRequest,
} from "./folderGroupsWorker";
import { generatedTree } from "./testTrees";
import { onePassFolderGroups } from "./onePassFolderGroups";

const resultText = (entries: ScanEntry[]) =>
  `{"entries":${JSON.stringify(entries)},"errors":[{"path":"]},{","message":"}]"}],"rootPath":"/media/u/Shoot"}`;

// The page and the worker joined as the browser joins them: each side takes its messages in
// order, and the page posts while earlier runs are still on their way.
async function throughWorker(text: string, runChars: number) {
  const toWorker: FolderGroupsRequest[] = [];
  const sender = new FolderGroupsSender(textEntryRuns(text, runChars), (request) =>
    toWorker.push(request),
  );
  const receiver = new FolderGroupsReceiver();
  const replies: FolderGroupsReply[] = [];
  await sender.start();
  for (;;) {
    const request = toWorker.shift();
    if (!request) throw new Error("the page stopped posting before an answer");
    const reply = await receiver.receive(request);
    if (!reply) continue;
    replies.push(reply);
    const outcome = await sender.answer(reply);
    if (outcome) return { groups: undefined, failed: undefined, ...outcome, replies };
  }
}

describe("the folder analysis worker", () => {
  test.each([1, 40, 700, 1 << 22])(
    "runs of %i characters hold whole entries, every one once, in order, the last read alone",
    (chars) => {
      const entries = generatedTree(4, 12);
      const runs = scanResultEntryRuns(resultText(entries), { chars });
      const read: ScanEntry[] = [];
      for (let run = runs.next(); !run.done; run = runs.next()) {
        const inRun = JSON.parse(`[${run.value}]`) as ScanEntry[];
        expect(inRun.length).toBeGreaterThan(0);
        // Where the next catalogue page starts.
        expect(lastEntryOfRun(run.value)).toEqual(inRun[inRun.length - 1]);
        read.push(...inRun);
      }
      expect(read).toEqual(entries);
    },
  );

  // Every 7th entry first: folders are met again after the walk has left them.
  const interleaved = (entries: ScanEntry[]) =>
    entries
      .map((entry, i) => ({ entry, at: (i % 7) * entries.length + i }))
      .sort((a, b) => a.at - b.at)
      .map(({ entry }) => entry);
  test.each<[string, (entries: ScanEntry[]) => ScanEntry[], number, number]>([
    ["in path order, one run", (entries) => entries, 1 << 22, 0],
    ["in path order, many runs", (entries) => entries, 300, 0],
    // Found out in a run while the next is on its way: the entries are all sent again.
    ["out of path order", interleaved, 300, 1],
  ])("%s: the one-pass analysis's groups, ties included", async (_, order, runChars, restarts) => {
    const entries = order(generatedTree(2, 60));
    const expected: FolderDuplicateGroup[] = onePassFolderGroups(entries);
    expect(expected.length).toBeGreaterThan(5);
    const { groups, replies } = await throughWorker(resultText(entries), runChars);
    expect(groups).toEqual(expected);
    expect(replies.filter((reply) => reply.kind === "unsorted")).toHaveLength(restarts);
  });

  test("an empty scan has no groups; a broken run fails with the parser's message", async () => {
    expect((await throughWorker('{"entries":[],"errors":[]}', 100)).groups).toEqual([]);
    const broken = await throughWorker(
      '{"entries":[{"relativePath":"a/b",},{"relativePath":"c"}]}',
      1,
    );
    expect(broken.failed).toMatch(/JSON/);
  });
});
