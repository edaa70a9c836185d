// Scan entries for the folder analysis's tests: single entries and generated trees of shoots.
import type { ScanEntry } from "../../native/records";

export function entry(
  relativePath: string,
  sizeBytes: number,
  modifiedAt: string | null = "2024-03-01T08:00:00Z",
): ScanEntry {
  const fileName = relativePath.split("/").pop()!;
  const dot = fileName.lastIndexOf(".");
  return {
    fileName,
    relativePath,
    extension: dot > 0 ? fileName.slice(dot + 1) : null,
    sizeBytes,
    modifiedAt,
    isDirectory: false,
    photoExif: null,
    thumbnailR2Key: null,
    thumbnailContentType: null,
    thumbnailSize: null,
  };
}

export const folder = (relativePath: string): ScanEntry => ({
  ...entry(relativePath, 0, null),
  isDirectory: true,
  extension: null,
});

// A tree of shoots, some copied under other names (whole or in part), with names that
// challenge the text reader, sorted by path as the catalogue lists it.
export function generatedTree(seed: number, shoots: number): ScanEntry[] {
  let state = seed;
  const random = (n: number) => {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    return state % n;
  };
  const names = [
    "a.jpg",
    "B.CR3",
    "clip.MOV",
    'q"},{"fileName":"x.jpg',
    "notes.txt",
    "empty.bin",
    "ünï.png",
    "line\nfeed\t.txt",
    "\ud83d\ude00 and \ud800.jpg",
  ];
  const entries: ScanEntry[] = [];
  for (let s = 0; s < shoots; s += 1) {
    const files = 1 + random(4);
    const sizes = Array.from({ length: files }, () =>
      random(5) === 0 ? 0 : 100 * (1 + random(3)),
    );
    const copies = 1 + random(3);
    for (let c = 0; c < copies; c += 1) {
      const base = `shoot-${s}${c === 0 ? "" : `-copy${c}`}`;
      entries.push(folder(base), folder(`${base}/raw`));
      for (let f = 0; f < files; f += 1) {
        entries.push(
          entry(
            `${base}/raw/${names[(s + f) % names.length]}`,
            sizes[f]!,
            random(6) === 0 ? "garbage" : `2024-03-0${1 + (f % 9)}T08:00:00Z`,
          ),
        );
      }
      if (random(3) === 0) entries.push(entry(`${base}/extra-${c}.jpg`, 50));
    }
  }
  entries.push(entry("top.jpg", 7));
  return entries.sort((a, b) =>
    a.relativePath < b.relativePath ? -1 : a.relativePath > b.relativePath ? 1 : 0,
  );
}
