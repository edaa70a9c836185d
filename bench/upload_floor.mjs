// The scan upload benchmark's floor: the calls a sync made, built beforehand from a walk of the
// same tree (the records with the fields the interface sends, the duplicate groups by size,
// name and time), then sent one after another through the official client, as the interface
// does. Only the sending is timed.
import { createHash } from "node:crypto";
import { lstatSync, readdirSync } from "node:fs";
import { createRequire } from "node:module";
import { basename, join } from "node:path";
import { fileURLToPath } from "node:url";

const require = createRequire(fileURLToPath(new URL("../ui/package.json", import.meta.url)));
const { ConvexHttpClient } = require("convex/browser");

const RECORDS = 500;
const GROUPS = 100;
const IDS = "__ids__";

// Every entry of `root` as a record, parents before children; folder sizes and child counts
// filled in once their folder is walked.
function walk(root) {
  const records = [];
  const keys = new Map();
  const visit = (absolute, path, parentPath, name) => {
    const stat = lstatSync(absolute);
    const record = {
      driveId: IDS,
      kind: "file",
      name,
      path,
      scanId: IDS,
      size: stat.size,
    };
    if (parentPath !== null) record.parentPath = parentPath;
    record.modifiedAt = Math.floor(stat.mtimeMs);
    records.push(record);
    if (stat.isDirectory()) {
      record.kind = "folder";
      const children = readdirSync(absolute);
      record.childCount = children.length;
      record.size = 0;
      for (const child of children) {
        const inner = path === "." ? child : `${path}/${child}`;
        record.size += visit(join(absolute, child), inner, path, child);
      }
      return record.size;
    }
    const dot = name.lastIndexOf(".");
    if (dot > 0) record.extension = name.slice(dot + 1);
    record.pathHash = createHash("sha1").update(path).digest("hex").slice(0, 16);
    if (stat.size > 0) {
      const key = JSON.stringify([stat.size, name.toLowerCase(), record.modifiedAt]);
      const group = keys.get(key);
      if (group) group.push(path);
      else keys.set(key, [path]);
    }
    return stat.size;
  };
  visit(root, ".", null, basename(root));
  const groups = [];
  for (const [groupKey, paths] of keys) {
    if (paths.length < 2) continue;
    const sizeBytes = JSON.parse(groupKey)[0];
    groups.push({
      count: paths.length,
      groupKey,
      name: basename(paths[0]),
      paths: paths.slice(0, 5),
      sizeBytes,
      wastedBytes: (paths.length - 1) * sizeBytes,
    });
  }
  return { records, groups };
}

// `n` batches of `size` items taken from `list` in turn.
function batchesOf(list, n, size, shape = (item) => item) {
  const batches = [];
  for (let b = 0, i = 0; b < n; b++) {
    const batch = [];
    for (let k = 0; k < size && list.length > 0; k++, i++) batch.push(shape(list[i % list.length]));
    batches.push(batch);
  }
  return batches;
}

/** The calls of `byPath` (function name: count, as the stand-in counted them), built from `tree`. */
export function floorCalls(tree, byPath) {
  const { records, groups } = walk(tree);
  const count = (path) => byPath[path] ?? 0;
  return {
    root: tree,
    records: batchesOf(records, Math.ceil(records.length / RECORDS), RECORDS),
    fileGroups: batchesOf(groups, count("scanner:importDuplicateGroupBatch"), GROUPS),
    folderGroups: batchesOf(
      groups,
      count("scanner:importDuplicateFolderGroupBatch"),
      GROUPS,
      (g) => ({
        ...g,
        fileCount: g.count,
      }),
    ),
    cleanups: Math.max(1, count("scanner:cleanupReplacedScanFilesBatch")),
    fileCount: records.filter((r) => r.kind === "file").length,
  };
}

/** Sends `calls` to the service at `url`; answers the time taken in ms. */
export async function sendFloor(url, token, calls) {
  const client = new ConvexHttpClient(url, {
    skipConvexDeploymentUrlCheck: true,
  });
  client.setAuth(token);
  const started = performance.now();
  const { driveId, scanId } = await client.mutation("scanner:beginScan", {
    clientName: "",
    color: "",
    deviceId: "bench-floor",
    driveIdentifier: calls.root,
    driveName: basename(calls.root),
    localScanId: "bench-floor",
    nickname: "",
    notes: "",
    rootPath: calls.root,
    workType: "",
  });
  for (const batch of calls.records) {
    for (const record of batch) Object.assign(record, { driveId, scanId });
    await client.mutation("files:addBatch", { entries: batch });
  }
  for (const groups of calls.fileGroups)
    await client.mutation("scanner:importDuplicateGroupBatch", {
      groups,
      scanId,
    });
  for (const groups of calls.folderGroups)
    await client.mutation("scanner:importDuplicateFolderGroupBatch", {
      groups,
      scanId,
    });
  const folderCount = calls.records.flat().length - calls.fileCount;
  await client.mutation("scans:complete", {
    deviceId: "bench-floor",
    // The totals' values cost the same whatever they are.
    ...Object.fromEntries(
      [
        "FileCount",
        "FolderCount",
        "FolderGroupCount",
        "FolderWastedBytes",
        "GroupCount",
        "WastedBytes",
      ].map((name) => [`duplicate${name}`, 0]),
    ),
    fileCount: calls.fileCount,
    folderCount,
    scanId,
    storageBreakdown: [],
  });
  for (let i = 0; i < calls.cleanups; i++)
    await client.mutation("scanner:cleanupReplacedScanFilesBatch", {
      currentScanId: scanId,
    });
  return performance.now() - started;
}
