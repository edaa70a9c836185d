// The workspace service's functions as the interface calls them: each one's kind, its argument
// keys ("?" marks a key sent only when it has a value) and the shapes of the records inside,
// plus handlers that keep just enough data to answer the way the interface relies on.
// Arguments are checked by key only: the first key that does not belong is named in the refusal.

export class FunctionError extends Error {
  constructor(message, data) {
    super(message);
    this.data = data;
  }
}

const PHOTO_EXIF_KEYS = [
  "aperture?",
  "cameraMake?",
  "cameraModel?",
  "capturedAt?",
  "colorSpace?",
  "exposureBias?",
  "exposureTime?",
  "focalLength?",
  "height?",
  "iso?",
  "lensModel?",
  "orientation?",
  "width?",
];
const ENTRY_KEYS = [
  "childCount?",
  "driveId",
  "extension?",
  "kind",
  "modifiedAt?",
  "name",
  "parentPath?",
  "path",
  "pathHash?",
  "photoExif?",
  "scanId",
  "size",
];
const FILE_GROUP_KEYS = ["count", "groupKey", "name", "paths", "sizeBytes", "wastedBytes"];
const FOLDER_GROUP_KEYS = [...FILE_GROUP_KEYS, "fileCount"];
const MANIFEST_ITEM_KEYS = ["contentType", "format", "path", "pathHash", "r2Key", "size", "type"];
const STORAGE_CATEGORY_KEYS = ["bytes", "fileCount", "key", "label", "percent"];

/** The refusal naming `key`, the first one that does not belong. */
export const refuse = (key, reason) => new FunctionError(`Refused key "${key}": ${reason}.`);
const isObject = (value) => value !== null && typeof value === "object" && !Array.isArray(value);

/** The first "$" key anywhere below `value`, as a dotted path; tagged values are never sent. */
export function firstDollarKey(value, at = "") {
  if (Array.isArray(value)) {
    for (let i = 0; i < value.length; i++) {
      const found = firstDollarKey(value[i], at ? `${at}.${i}` : String(i));
      if (found) return found;
    }
  } else if (isObject(value)) {
    for (const [key, inner] of Object.entries(value)) {
      const path = at ? `${at}.${key}` : key;
      if (key.startsWith("$")) return path;
      const found = firstDollarKey(inner, path);
      if (found) return found;
    }
  }
  return null;
}

// Throws the refusal for the first key of `object` outside `keys`, or the first required key
// missing; `nested` checks the values of some keys further.
function checkKeys(object, keys, at, nested = {}) {
  const allowed = new Map(keys.map((key) => [key.replace(/\?$/, ""), !key.endsWith("?")]));
  const where = (key) => (at ? `${at}.${key}` : key);
  for (const [key, value] of Object.entries(object)) {
    if (!allowed.has(key)) throw refuse(where(key), "not an expected key");
    nested[key]?.(value, where(key));
  }
  for (const [key, required] of allowed) {
    if (required && !(key in object)) throw refuse(where(key), "missing");
  }
}

const objectOf = (keys, nested) => (value, at) => {
  if (!isObject(value)) throw refuse(at, "expected an object");
  checkKeys(value, keys, at, nested);
};
const listOf = (check) => (value, at) => {
  if (!Array.isArray(value)) throw refuse(at, "expected a list");
  value.forEach((item, i) => check(item, `${at}.${i}`));
};

function checkEntry(entry, at) {
  objectOf(ENTRY_KEYS, { photoExif: objectOf(PHOTO_EXIF_KEYS) })(entry, at);
  // Folders carry a child count and files a path hash, never the other way round; only the root
  // has no parent.
  const extra = entry.kind === "folder" ? "pathHash" : entry.kind === "file" ? "childCount" : null;
  if (extra === null) throw refuse(`${at}.kind`, 'expected "file" or "folder"');
  if (extra in entry) throw refuse(`${at}.${extra}`, `not an expected key of a ${entry.kind}`);
  const needed = entry.kind === "folder" ? "childCount" : "pathHash";
  if (!(needed in entry)) throw refuse(`${at}.${needed}`, "missing");
  if (entry.path !== "." && !("parentPath" in entry)) throw refuse(`${at}.parentPath`, "missing");
}

const entryList = listOf(checkEntry);
const fileGroups = listOf(objectOf(FILE_GROUP_KEYS));
const folderGroups = listOf(objectOf(FOLDER_GROUP_KEYS));
const manifestItems = listOf(objectOf(MANIFEST_ITEM_KEYS));
const storageBreakdown = listOf(objectOf(STORAGE_CATEGORY_KEYS));

// kind, argument keys, nested checks, handler (context, arguments) => value
export const FUNCTIONS = {
  "scanner:beginScan": {
    kind: "mutation",
    args: [
      "availableBytes?",
      "clientName",
      "color",
      "deviceId",
      "driveIdentifier",
      "driveName",
      "localScanId",
      "nickname",
      "notes",
      "rootPath",
      "tags?",
      "totalBytes?",
      "workType",
      "workspaceId?",
      "workspaceShareSource?",
      "workspaceSharedAt?",
    ],
    run: beginScan,
  },
  "files:addBatch": {
    kind: "mutation",
    args: ["entries"],
    nested: { entries: entryList },
    run: addBatch,
  },
  "scanner:importDuplicateGroupBatch": {
    kind: "mutation",
    args: ["groups", "scanId"],
    nested: { groups: fileGroups },
    run: (c, a) => void ownScan(c, a.scanId).groups.push(...a.groups),
  },
  "scanner:importDuplicateFolderGroupBatch": {
    kind: "mutation",
    args: ["groups", "scanId"],
    nested: { groups: folderGroups },
    run: (c, a) => void ownScan(c, a.scanId).folderGroups.push(...a.groups),
  },
  "scans:complete": {
    kind: "mutation",
    args: [
      "deviceId",
      "duplicateFileCount",
      "duplicateFolderCount",
      "duplicateFolderGroupCount",
      "duplicateFolderWastedBytes",
      "duplicateGroupCount",
      "duplicateWastedBytes",
      "fileCount",
      "folderCount",
      "scanId",
      "storageBreakdown",
    ],
    nested: { storageBreakdown },
    run: completeScan,
  },
  "scanner:markScanFailed": {
    kind: "mutation",
    args: ["scanId"],
    run: (c, a) => void (ownScan(c, a.scanId).status = "failed"),
  },
  "scanner:cleanupCancelledScanBatch": {
    kind: "mutation",
    args: ["scanId"],
    run: cleanupCancelledScan,
  },
  "scanner:cleanupReplacedScanFilesBatch": {
    kind: "mutation",
    args: ["currentScanId"],
    run: cleanupReplacedScans,
  },
  "files:reusableR2ThumbnailsForPaths": {
    kind: "query",
    args: ["paths", "scanId"],
    run: reusableThumbnails,
  },
  "r2:createThumbnailPackUploadUrl": {
    kind: "action",
    args: ["contentType", "packId", "scanId"],
    run: (c, a) => {
      if (!/^[A-Za-z0-9][A-Za-z0-9._-]*$/.test(a.packId)) throw refuse("packId", "not a pack id");
      return c.issueUpload(`${scanFolder(ownScan(c, a.scanId))}/${a.packId}.bin`, a.contentType);
    },
  },
  "files:attachR2ThumbnailBatch": {
    kind: "mutation",
    args: ["items", "scanId"],
    nested: { items: manifestItems },
    run: (c, a) => {
      const scan = ownScan(c, a.scanId);
      for (const item of a.items) scan.thumbnails.set(item.path, item);
    },
  },
  "r2:createThumbnailManifestUploadUrl": {
    kind: "action",
    args: ["contentType", "scanId"],
    run: (c, a) =>
      c.issueUpload(`${scanFolder(ownScan(c, a.scanId))}/manifest.ndjson`, a.contentType),
  },
  "scans:completeThumbnailSync": {
    kind: "mutation",
    args: ["count", "format", "manifestR2Key", "scanId", "sizeBytes", "status"],
    run: (c, a) => {
      const { scanId, ...thumbnailSync } = a;
      ownScan(c, scanId).thumbnailSync = thumbnailSync;
    },
  },
  "scanner:workspaceCatalogueExport": {
    kind: "query",
    args: ["deviceId", "maxEntries", "sinceVersion"],
    run: catalogueExport,
  },
  "scanner:acknowledgeWorkspaceCataloguePull": {
    kind: "mutation",
    args: ["deviceId", "lastPulledVersion"],
    run: (c, a) => void c.data.acknowledgements.push({ userId: c.userId, ...a }),
  },
  "scanner:markWorkspaceDriveSharedByIdentifier": {
    kind: "mutation",
    args: ["deviceId", "driveIdentifier", "workspaceId"],
    run: markDriveShared,
  },
  "scanner:updateDriveMetadataByIdentifier": {
    kind: "mutation",
    args: [
      "clientName",
      "color",
      "deviceId",
      "driveIdentifier",
      "nickname",
      "notes",
      "tags",
      "workType",
    ],
    run: updateDriveMetadata,
  },
  "scanner:deleteDriveByIdentifier": {
    kind: "mutation",
    args: ["driveIdentifier"],
    run: (c, a) => {
      const drive = findDrive(c, a.driveIdentifier);
      if (!drive) return;
      for (const [id, scan] of c.data.scans)
        if (scan.driveId === drive._id) c.data.scans.delete(id);
      c.data.drives.delete(drive._id);
    },
  },
  // Our own query: which workspace the signed-in account belongs to.
  "scanner:workspaceMembership": {
    kind: "query",
    args: ["deviceId"],
    run: (c) => c.data.memberships.get(c.userId) ?? null,
  },
};

/** Throws the refusal for arguments that do not fit `fn`. */
export function checkArguments(fn, args) {
  checkKeys(args, fn.args, "", fn.nested);
}

export function freshData() {
  return {
    nextId: 1,
    drives: new Map(),
    scans: new Map(),
    memberships: new Map(),
    // workspace id -> {version, exports, events, skipped}; each seeded item carries its version
    workspaces: new Map(),
    acknowledgements: [],
  };
}

export const newId = (data, table) => `${table}_${data.nextId++}`;

function workspace(data, workspaceId) {
  let found = data.workspaces.get(workspaceId);
  if (!found) {
    found = { version: 0, exports: [], events: [], skipped: [] };
    data.workspaces.set(workspaceId, found);
  }
  return found;
}

export const nextVersion = (data, workspaceId) => ++workspace(data, workspaceId).version;

function findDrive(c, driveIdentifier) {
  for (const drive of c.data.drives.values()) {
    if (drive.userId === c.userId && drive.driveIdentifier === driveIdentifier) return drive;
  }
  return null;
}

function ownScan(c, scanId) {
  const scan = c.data.scans.get(scanId);
  if (!scan || scan.userId !== c.userId) throw new FunctionError("Scan not found.");
  return scan;
}

const scanFolder = (scan) => `thumbnails/${scan.driveId}/${scan._id}`;

export function makeDrive(data, fields) {
  const drive = {
    _id: fields._id ?? newId(data, "drives"),
    userId: fields.userId,
    driveIdentifier: fields.driveIdentifier,
    name: fields.name ?? "Drive",
    nickname: fields.nickname ?? "",
    notes: fields.notes ?? "",
    tags: fields.tags ?? [],
    color: fields.color ?? "",
    clientName: fields.clientName ?? "",
    workType: fields.workType ?? "",
    location: fields.location ?? fields.driveIdentifier,
    totalBytes: fields.totalBytes,
    availableBytes: fields.availableBytes,
    workspaceId: fields.workspaceId ?? null,
    latestScanId: null,
  };
  data.drives.set(drive._id, drive);
  return drive;
}

export function makeScan(data, drive, fields) {
  const scan = {
    _id: fields._id ?? newId(data, "scans"),
    driveId: drive._id,
    userId: drive.userId,
    deviceId: fields.deviceId ?? null,
    localScanId: fields.localScanId ?? null,
    rootPath: fields.rootPath ?? drive.location,
    status: fields.status ?? "uploading",
    startedAt: fields.startedAt ?? Date.now(),
    completedAt: fields.completedAt ?? null,
    fileCount: fields.fileCount ?? 0,
    folderCount: fields.folderCount ?? 0,
    files: fields.files ?? [],
    groups: [],
    folderGroups: [],
    thumbnails: new Map((fields.thumbnails ?? []).map((item) => [item.path, item])),
    totals: null,
    thumbnailSync: null,
    version: null,
  };
  data.scans.set(scan._id, scan);
  if (scan.status === "complete") drive.latestScanId = scan._id;
  return scan;
}

function memberOf(c, workspaceId) {
  return c.data.memberships.get(c.userId)?.workspaceId === workspaceId;
}

function beginScan(c, a) {
  if (a.workspaceId !== undefined && !memberOf(c, a.workspaceId)) {
    throw new FunctionError("Not a member of this workspace.");
  }
  const drive =
    findDrive(c, a.driveIdentifier) ??
    makeDrive(c.data, { userId: c.userId, driveIdentifier: a.driveIdentifier });
  Object.assign(drive, {
    name: a.driveName,
    location: a.rootPath,
    nickname: a.nickname,
    notes: a.notes,
    color: a.color,
    clientName: a.clientName,
    workType: a.workType,
  });
  if (a.tags !== undefined) drive.tags = a.tags;
  if (a.totalBytes !== undefined) drive.totalBytes = a.totalBytes;
  if (a.availableBytes !== undefined) drive.availableBytes = a.availableBytes;
  if (a.workspaceId !== undefined) drive.workspaceId = a.workspaceId;
  const scan = makeScan(c.data, drive, {
    deviceId: a.deviceId,
    localScanId: a.localScanId,
    rootPath: a.rootPath,
    startedAt: c.now,
  });
  c.log(`Began scan ${scan._id} of drive ${drive._id}`);
  return { driveId: drive._id, scanId: scan._id };
}

function addBatch(c, a) {
  for (const entry of a.entries) {
    const scan = ownScan(c, entry.scanId);
    if (entry.driveId !== scan.driveId) throw new FunctionError("Drive does not match the scan.");
    scan.files.push(entry);
  }
}

function completeScan(c, a) {
  const { scanId, deviceId, fileCount, folderCount, storageBreakdown, ...duplicates } = a;
  const scan = ownScan(c, scanId);
  Object.assign(scan, { status: "complete", completedAt: c.now, fileCount, folderCount });
  scan.totals = { deviceId, storageBreakdown, ...duplicates };
  const drive = c.data.drives.get(scan.driveId);
  drive.latestScanId = scan._id;
  if (drive.workspaceId) scan.version = nextVersion(c.data, drive.workspaceId);
}

// Clean-up goes in batches: while the hasMore counter is above 0 a batch answers that more
// remains.
function takeHasMore(c) {
  if (c.faults.hasMore <= 0) return false;
  c.faults.hasMore -= 1;
  return true;
}

function cleanupCancelledScan(c, a) {
  ownScan(c, a.scanId);
  if (takeHasMore(c)) return { hasMore: true };
  c.data.scans.delete(a.scanId);
  return { hasMore: false };
}

function cleanupReplacedScans(c, a) {
  const current = ownScan(c, a.currentScanId);
  if (takeHasMore(c)) return { hasMore: true };
  for (const [id, scan] of c.data.scans) {
    if (id === current._id || scan.driveId !== current.driveId) continue;
    // Thumbnails reused from the replaced scan stay with the new one.
    for (const [path, item] of scan.thumbnails) {
      if (!current.thumbnails.has(path)) current.thumbnails.set(path, item);
    }
    c.data.scans.delete(id);
  }
  return { hasMore: false };
}

// Items attached to any scan of the same drive, newest scan first.
function reusableThumbnails(c, a) {
  const current = ownScan(c, a.scanId);
  const scans = [...c.data.scans.values()]
    .filter((scan) => scan.driveId === current.driveId)
    .reverse();
  const found = [];
  for (const path of a.paths) {
    const item = scans.map((scan) => scan.thumbnails.get(path)).find(Boolean);
    if (item) found.push(item);
  }
  return found;
}

function exportFiles(scan) {
  return scan.files.map((entry) => {
    const file = { path: entry.path, name: entry.name, kind: entry.kind, size: entry.size };
    for (const key of ["extension", "modifiedAt", "photoExif"]) {
      if (entry[key] !== undefined) file[key] = entry[key];
    }
    const thumbnail = scan.thumbnails.get(entry.path);
    if (thumbnail) {
      file.thumbnailR2Key = thumbnail.r2Key;
      file.thumbnailContentType = thumbnail.contentType;
      file.thumbnailSize = thumbnail.size;
    }
    return file;
  });
}

function exportDrive(drive) {
  const shown = { _id: drive._id, name: drive.name, location: drive.location, tags: drive.tags };
  for (const key of ["nickname", "notes", "color", "clientName", "workType"]) {
    if (drive[key]) shown[key] = drive[key];
  }
  if (drive.totalBytes !== undefined) shown.totalBytes = drive.totalBytes;
  if (drive.availableBytes !== undefined) shown.availableBytes = drive.availableBytes;
  return shown;
}

// The root "." stays in a cut list, whatever its position.
function cutFiles(files, maxEntries) {
  const root = files.filter((file) => file.path === ".");
  const rest = files.filter((file) => file.path !== ".");
  return [...root, ...rest].slice(0, Math.max(maxEntries, root.length));
}

function catalogueExport(c, a) {
  const membership = c.data.memberships.get(c.userId);
  if (!membership) throw new FunctionError("Not a member of a workspace.");
  const ws = workspace(c.data, membership.workspaceId);
  const since = a.sinceVersion;
  const exports = ws.exports
    .filter((item) => item.version > since)
    .map((item) => ({
      scan: item.scan,
      drive: item.drive,
      files: cutFiles(item.files ?? [], a.maxEntries),
      ownedByCurrentUser: item.ownerUserId === c.userId,
    }));
  for (const drive of c.data.drives.values()) {
    if (drive.workspaceId !== membership.workspaceId || !drive.latestScanId) continue;
    const scan = c.data.scans.get(drive.latestScanId);
    if (!scan || scan.version === null || scan.version <= since) continue;
    exports.push({
      scan: {
        _id: scan._id,
        completedAt: scan.completedAt,
        startedAt: scan.startedAt,
        rootPath: scan.rootPath,
        fileCount: scan.fileCount,
        folderCount: scan.folderCount,
      },
      drive: exportDrive(drive),
      files: cutFiles(exportFiles(scan), a.maxEntries),
      ownedByCurrentUser: drive.userId === c.userId,
    });
  }
  const strip = ({ version: _version, workspaceId: _workspaceId, ...item }) => item;
  return {
    events: ws.events.filter((item) => item.version > since).map(strip),
    exports,
    skipped: ws.skipped.filter((item) => item.version > since).map(strip),
    latestVersion: Math.max(ws.version, since),
  };
}

function markDriveShared(c, a) {
  const drive = findDrive(c, a.driveIdentifier);
  if (!drive) return { status: "not_found" };
  if (!memberOf(c, a.workspaceId)) return { status: "not_member" };
  const scan = drive.latestScanId && c.data.scans.get(drive.latestScanId);
  if (!scan) return { status: "no_scan" };
  drive.workspaceId = a.workspaceId;
  scan.version = nextVersion(c.data, a.workspaceId);
  return { status: "updated" };
}

function updateDriveMetadata(c, a) {
  const drive = findDrive(c, a.driveIdentifier);
  if (!drive) return { status: "not_found" };
  const { deviceId, driveIdentifier: _identifier, ...details } = a;
  Object.assign(drive, details);
  if (drive.workspaceId && drive.latestScanId) {
    workspace(c.data, drive.workspaceId).events.push({
      version: nextVersion(c.data, drive.workspaceId),
      entityType: "drive",
      operation: "update",
      latestCompletedScanId: drive.latestScanId,
      createdByDeviceId: deviceId,
      createdAt: c.now,
      payload: details,
    });
  }
  return { status: "updated" };
}

/** Seeds drives, scans, memberships and workspace items; answers the ids given out. */
export function seed(data, body) {
  const drives = [];
  const scans = [];
  for (const m of body.memberships ?? []) {
    data.memberships.set(m.userId, { workspaceId: m.workspaceId, workspaceName: m.workspaceName });
  }
  for (const fields of body.drives ?? []) drives.push(makeDrive(data, fields)._id);
  for (const fields of body.scans ?? []) {
    const drive =
      [...data.drives.values()].find(
        (d) => d.userId === fields.userId && d.driveIdentifier === fields.driveIdentifier,
      ) ?? makeDrive(data, { userId: fields.userId, driveIdentifier: fields.driveIdentifier });
    const scan = makeScan(data, drive, { status: "complete", completedAt: Date.now(), ...fields });
    if (drive.workspaceId && scan.status === "complete") {
      scan.version = nextVersion(data, drive.workspaceId);
    }
    scans.push(scan._id);
  }
  for (const list of ["exports", "events", "skipped"]) {
    for (const item of body[list] ?? []) {
      const ws = workspace(data, item.workspaceId);
      const version = item.version ?? ws.version + 1;
      ws.version = Math.max(ws.version, version);
      ws[list].push({ ...item, version });
    }
  }
  return { drives, scans };
}

/** The data in a form a test can read. */
export function describe(data) {
  return {
    drives: [...data.drives.values()],
    scans: [...data.scans.values()].map((scan) => ({
      ...scan,
      thumbnails: [...scan.thumbnails.values()],
    })),
    memberships: Object.fromEntries(data.memberships),
    workspaces: Object.fromEntries(data.workspaces),
    acknowledgements: data.acknowledgements,
  };
}
