import { describe, expect, test } from "vitest";
import type { ScanEntry } from "../../native/records";
import { folderDuplicateGroups, folderSignatureHash, scanResultEntryBatches } from "./folderGroups";
import { entry, folder, generatedTree } from "./testTrees";
import { onePassFolderGroups } from "./onePassFolderGroups";

describe("folder duplicate groups", () => {
  test.each([
    ["", "45h"],
    ["a", "3t1g"],
    ["abcdef", "llortu"],
    // The signed hash ends negative here and is read unsigned.
    ['["[\\"b.jpg\\",10,\\"jpg\\",null]"]', "1nhjr7j"],
    ["Ü😀", "37jztw"],
  ])("the hash of %j is %s", (text, hash) => {
    expect(folderSignatureHash(text)).toBe(hash);
  });

  test.each([1, 2, 3])(
    "generated tree %i: the same groups in the same order as the one-pass analysis",
    async (seed) => {
      const entries = generatedTree(seed, 60);
      const expected = onePassFolderGroups(entries);
      expect(expected.length).toBeGreaterThan(5);
      // Ties in wasted bytes are present, so their order is tested too.
      const wasted = expected.map((group) => group.wastedBytes);
      expect(new Set(wasted).size).toBeLessThan(wasted.length);
      expect(await folderDuplicateGroups(entries)).toEqual(expected);
      const text = JSON.stringify({ entries, errors: [], rootPath: "/media/u/Shoot" });
      expect(await folderDuplicateGroups(text)).toEqual(expected);
      // Out of path order the first meeting still decides.
      const shuffled = [...entries].reverse();
      expect(await folderDuplicateGroups(shuffled)).toEqual(onePassFolderGroups(shuffled));
    },
  );

  test("matching folders group whatever they are called; empty files and file-less folders never do", async () => {
    const entries = [
      entry("Card A/DCIM/x.jpg", 300),
      entry("Card A/DCIM/y.jpg", 200, null),
      entry("Backup of card/DCIM/X.JPG", 300),
      entry("Backup of card/DCIM/y.jpg", 200, "not a time"),
      entry("Other/DCIM/x.jpg", 300),
      entry("Other/DCIM/y.jpg", 200, "2024-03-01T08:00:00Z"),
      entry("e1/zero.bin", 0),
      entry("e2/zero.bin", 0),
      folder("f1"),
      folder("f2"),
    ];
    const groups = await folderDuplicateGroups(entries);
    expect(groups).toEqual([
      // Equal waste: the folder met first leads.
      expect.objectContaining({ name: "Card A", count: 2, paths: ["Card A", "Backup of card"] }),
      expect.objectContaining({
        name: "DCIM",
        count: 2,
        fileCount: 2,
        sizeBytes: 500,
        wastedBytes: 500,
        paths: ["Card A/DCIM", "Backup of card/DCIM"],
      }),
    ]);
  });

  test("the text reader gives every entry, in order, in batches", () => {
    const entries = generatedTree(7, 10);
    const text = `{"entries":${JSON.stringify(entries)},"errors":[{"path":"]","message":"}]"}]}`;
    const batches = scanResultEntryBatches(text, 7);
    const read: ScanEntry[] = [];
    for (let next = batches.next(); !next.done; next = batches.next()) {
      expect(next.value.length).toBeLessThanOrEqual(7);
      read.push(...next.value);
    }
    expect(read).toEqual(entries);
    expect(scanResultEntryBatches('{"entries":[],"errors":[]}').next().done).toBe(true);
  });

  test("a long run over one huge folder gives way to a timer set before it, and a newer open abandons it", async () => {
    const entries: ScanEntry[] = [];
    for (let f = 0; f < 2000; f += 1) {
      for (let i = 0; i < 100; i += 1)
        entries.push(entry(`all/d${String(f).padStart(4, "0")}/s/${i}.jpg`, 10 + (f % 7)));
    }
    let fired = false;
    setTimeout(() => (fired = true), 0);
    const groups = await folderDuplicateGroups(entries);
    expect(fired).toBe(true);
    // "all" holds every file: its signatures are sorted in runs and merged.
    expect(groups).toEqual(onePassFolderGroups(entries));

    const controller = new AbortController();
    const abandoned = folderDuplicateGroups(entries, { signal: controller.signal });
    setTimeout(() => controller.abort(), 0);
    expect(await abandoned).toBeNull();
    // A loaded machine runs every test file at once.
  }, 60_000);
});
