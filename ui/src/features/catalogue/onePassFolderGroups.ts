// The folder analysis in one synchronous pass over parsed entries, with none of the sliced
// analysis's runs, merges or yields: the reference that analysis is checked against, in the tests
// and the benchmark.
import type { FolderDuplicateGroup, FolderGroupEntry } from "./folderGroups";

export function onePassFolderGroups(entries: readonly FolderGroupEntry[]) {
  const folders = new Map<string, { fileCount: number; sizeBytes: number; signatures: string[] }>();
  for (const entry of entries) {
    if (entry.isDirectory || entry.sizeBytes === 0) continue;
    const segments = entry.relativePath.split("/");
    for (let i = 1; i < segments.length; i += 1) {
      const folder = segments.slice(0, i).join("/");
      let tally = folders.get(folder);
      if (!tally) folders.set(folder, (tally = { fileCount: 0, sizeBytes: 0, signatures: [] }));
      tally.fileCount += 1;
      tally.sizeBytes += entry.sizeBytes;
      const time = entry.modifiedAt == null ? NaN : Date.parse(entry.modifiedAt);
      tally.signatures.push(
        JSON.stringify([
          segments.slice(i).join("/").trim().toLowerCase(),
          entry.sizeBytes,
          entry.extension ? entry.extension.trim().toLowerCase() : "",
          Number.isNaN(time) ? null : time,
        ]),
      );
    }
  }
  const groups = new Map<string, FolderDuplicateGroup>();
  for (const [path, tally] of folders) {
    if (!(tally.fileCount > 0 && tally.sizeBytes > 0)) continue;
    const text = JSON.stringify([...tally.signatures].sort());
    let h = 5381;
    for (let i = 0; i < text.length; i += 1) h = (h * 33) ^ text.charCodeAt(i);
    const key = `folder:${(h >>> 0).toString(36)}`;
    const group = groups.get(key);
    if (group) {
      group.count += 1;
      if (group.paths.length < 5) group.paths.push(path);
    } else {
      const name = path.split("/").pop()!;
      groups.set(key, {
        key,
        name,
        count: 1,
        fileCount: tally.fileCount,
        sizeBytes: tally.sizeBytes,
        wastedBytes: 0,
        paths: [path],
      });
    }
  }
  return [...groups.values()]
    .filter((group) => group.count > 1)
    .map((group) => ({ ...group, wastedBytes: (group.count - 1) * group.sizeBytes }))
    .sort((a, b) => b.wastedBytes - a.wastedBytes);
}
