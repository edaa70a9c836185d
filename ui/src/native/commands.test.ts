import { describe, expect, it } from "vitest";
import * as commands from "./commands";
import * as plugins from "./plugins";
import type { ScanEntry, ScanResult } from "./records";

const entry: ScanEntry = {
  fileName: "a.jpg",
  relativePath: "DCIM/a.jpg",
  extension: "jpg",
  sizeBytes: 3,
  modifiedAt: null,
  isDirectory: false,
  photoExif: null,
  thumbnailR2Key: null,
  thumbnailContentType: null,
  thumbnailSize: null,
};
const result: ScanResult = {
  entries: [entry],
  errors: [],
  rootPath: "/media/A",
  rootTotalBytes: null,
  rootAvailableBytes: null,
  scannedAt: "2024-05-01T10:00:00+00:00",
  skippedEntries: 0,
};
const id = "scan-1";
const paths = ["a", "b"];
const metadata = {
  scanId: id,
  nickname: "N",
  notes: "n",
  tags: ["t"],
  color: "red",
  clientName: "C",
  workType: "W",
  localEdit: true,
};

// [builder, its input, the exact object sent]; toStrictEqual tells a left-out key from null.
const cases: Array<[string, () => unknown, unknown]> = [
  ["chooseFolderArgs", () => commands.chooseFolderArgs(), {}],
  ["chooseFolderArgs null", () => commands.chooseFolderArgs({ initialPath: null }), {}],
  [
    "chooseFolderArgs",
    () => commands.chooseFolderArgs({ initialPath: "/m" }),
    { initialPath: "/m" },
  ],
  [
    "saveCsvFileArgs",
    () => commands.saveCsvFileArgs({ contents: "x", defaultFilename: "a.csv" }),
    { contents: "x", defaultFilename: "a.csv", title: null },
  ],
  [
    "saveCsvFileArgs titled",
    () => commands.saveCsvFileArgs({ contents: "x", defaultFilename: "a.csv", title: "T" }),
    { contents: "x", defaultFilename: "a.csv", title: "T" },
  ],
  [
    "saveCsvFileTextArgs",
    () =>
      JSON.parse(
        commands
          .saveCsvFileTextArgs({
            contentsJson: JSON.stringify('a,"b"\n'),
            defaultFilename: 'q"\\.csv',
          })
          .join(""),
      ),
    { contents: 'a,"b"\n', defaultFilename: 'q"\\.csv', title: null },
  ],
  ["listMountedDrivesArgs", () => commands.listMountedDrivesArgs(), {}],
  [
    "ejectMountedDriveArgs",
    () => commands.ejectMountedDriveArgs({ mountPath: "/m/A" }),
    { mountPath: "/m/A" },
  ],
  [
    "startScanArgs",
    () => commands.startScanArgs({ path: "/m/A", scanId: id }),
    { path: "/m/A", scanId: id },
  ],
  [
    "startScanTextArgs",
    () => JSON.parse(commands.startScanTextArgs({ path: "/m/A", scanId: id })),
    { path: "/m/A", scanId: id },
  ],
  ["getScanProgressArgs", () => commands.getScanProgressArgs({ scanId: id }), { scanId: id }],
  ["cancelScanArgs", () => commands.cancelScanArgs({ scanId: id }), { scanId: id }],
  [
    "moveDuplicateFilesToTrashArgs",
    () => commands.moveDuplicateFilesToTrashArgs({ relativePaths: paths, rootPath: "/m/A" }),
    { relativePaths: paths, rootPath: "/m/A" },
  ],
  [
    "revealPathArgs",
    () => commands.revealPathArgs({ relativePath: "a", rootPath: "/m/A" }),
    { relativePath: "a", rootPath: "/m/A" },
  ],
  ["listCatalogueScanSessionsArgs", () => commands.listCatalogueScanSessionsArgs(), {}],
  [
    "getCatalogueScanSummaryArgs",
    () => commands.getCatalogueScanSummaryArgs({ scanId: id }),
    { scanId: id },
  ],
  [
    "listCatalogueFolderChildrenArgs",
    () => commands.listCatalogueFolderChildrenArgs({ scanId: id, folderPath: "" }),
    { folderPath: "", scanId: id },
  ],
  [
    "listCatalogueScanEntriesArgs",
    () => commands.listCatalogueScanEntriesArgs({ scanId: id }),
    { scanId: id },
  ],
  [
    "listCatalogueScanEntriesTextArgs",
    () => JSON.parse(commands.listCatalogueScanEntriesTextArgs({ scanId: id })),
    { scanId: id },
  ],
  [
    "listCatalogueScanEntriesPageTextArgs from the first",
    () => JSON.parse(commands.listCatalogueScanEntriesPageTextArgs({ scanId: id, limit: 5 })),
    { limit: 5, scanId: id },
  ],
  [
    "listCatalogueScanEntriesPageTextArgs after a path",
    () =>
      JSON.parse(
        commands.listCatalogueScanEntriesPageTextArgs({ scanId: id, limit: 5, afterPath: "a/b" }),
      ),
    { afterPath: "a/b", limit: 5, scanId: id },
  ],
  [
    "searchCatalogueEntriesArgs without a scan",
    () => commands.searchCatalogueEntriesArgs({ query: "a", limit: 20 }),
    { limit: 20, query: "a", scanId: null },
  ],
  [
    "searchCatalogueEntriesArgs in one scan",
    () => commands.searchCatalogueEntriesArgs({ query: "a", limit: 20, scanId: id }),
    { limit: 20, query: "a", scanId: id },
  ],
  [
    "listCatalogueDuplicateGroupsArgs",
    () => commands.listCatalogueDuplicateGroupsArgs({ scanId: id, limit: 100 }),
    { limit: 100, scanId: id },
  ],
  [
    "listCatalogueCrossDriveDuplicateGroupsArgs",
    () => commands.listCatalogueCrossDriveDuplicateGroupsArgs({ limit: 0 }),
    { limit: 0, requestId: null },
  ],
  [
    "cancelCatalogueQueryArgs",
    () => commands.cancelCatalogueQueryArgs({ requestId: id }),
    { requestId: id },
  ],
  [
    "importCatalogueScanArgs",
    () => commands.importCatalogueScanArgs({ result, scanId: id, syncStatus: "pending" }),
    { result, scanId: id, syncStatus: "pending" },
  ],
  [
    // The result's text goes in unchanged, the other keys written as JSON.
    "importCatalogueScanTextArgs",
    () =>
      JSON.parse(
        commands
          .importCatalogueScanTextArgs({
            resultText: JSON.stringify(result),
            scanId: 'a"b',
            syncStatus: "pending",
          })
          .join(""),
      ),
    { result, scanId: 'a"b', syncStatus: "pending" },
  ],
  [
    "updateCatalogueScanSyncStatusArgs bare",
    () => commands.updateCatalogueScanSyncStatusArgs({ scanId: id, syncStatus: "pending" }),
    {
      cloudDriveId: null,
      cloudScanId: null,
      cloudSyncedAt: null,
      scanId: id,
      syncStatus: "pending",
    },
  ],
  [
    "updateCatalogueScanSyncStatusArgs synced",
    () =>
      commands.updateCatalogueScanSyncStatusArgs({
        scanId: id,
        syncStatus: "synced",
        cloudDriveId: "d",
        cloudScanId: "s",
        cloudSyncedAt: "t",
      }),
    { cloudDriveId: "d", cloudScanId: "s", cloudSyncedAt: "t", scanId: id, syncStatus: "synced" },
  ],
  [
    "updateCatalogueScanMetadataArgs bare",
    () => commands.updateCatalogueScanMetadataArgs({ scanId: id, tags: [] }),
    {
      scanId: id,
      nickname: null,
      notes: null,
      tags: [],
      color: null,
      clientName: null,
      workType: null,
      localEdit: false,
    },
  ],
  [
    "updateCatalogueScanMetadataArgs full",
    () => commands.updateCatalogueScanMetadataArgs(metadata),
    metadata,
  ],
  [
    "deleteCatalogueScanArgs",
    () => commands.deleteCatalogueScanArgs({ scanId: id }),
    { scanId: id },
  ],
  ["clearCatalogueScansArgs", () => commands.clearCatalogueScansArgs(), {}],
  [
    "listLocalThumbnailFailuresArgs default",
    () => commands.listLocalThumbnailFailuresArgs({ scanId: id }),
    { limit: 50, scanId: id },
  ],
  [
    "listLocalThumbnailFailuresArgs",
    () => commands.listLocalThumbnailFailuresArgs({ scanId: id, limit: 500 }),
    { limit: 500, scanId: id },
  ],
  [
    "getLocalThumbnailProgressArgs",
    () => commands.getLocalThumbnailProgressArgs({ scanId: id }),
    { scanId: id },
  ],
  ["localThumbnailPingArgs", () => commands.localThumbnailPingArgs({ scanId: id }), { scanId: id }],
  [
    "setThumbnailUserActiveArgs",
    () => commands.setThumbnailUserActiveArgs({ isActive: false }),
    { isActive: false },
  ],
  [
    "generateLocalThumbnailsArgs default",
    () => commands.generateLocalThumbnailsArgs({ entries: [entry], rootPath: "/m/A", scanId: id }),
    { entries: [entry], resourceMode: "background", rootPath: "/m/A", scanId: id },
  ],
  [
    "generateLocalThumbnailsTextArgs",
    () =>
      JSON.parse(
        commands
          .generateLocalThumbnailsTextArgs({
            entriesText: JSON.stringify([entry]),
            rootPath: "/m/\\A",
            scanId: id,
          })
          .join(""),
      ),
    { entries: [entry], resourceMode: "background", rootPath: "/m/\\A", scanId: id },
  ],
  [
    "generateLocalThumbnailsArgs complete",
    () =>
      commands.generateLocalThumbnailsArgs({
        entries: [],
        resourceMode: "complete",
        rootPath: "/m/A",
        scanId: id,
      }),
    { entries: [], resourceMode: "complete", rootPath: "/m/A", scanId: id },
  ],
  [
    "copyReusableThumbnailRecordsArgs",
    () => commands.copyReusableThumbnailRecordsArgs({ sourceScanIds: ["old"], targetScanId: id }),
    { sourceScanIds: ["old"], targetScanId: id },
  ],
  [
    "getOrGenerateLocalThumbnailArgs",
    () =>
      commands.getOrGenerateLocalThumbnailArgs({ relativePath: "a", rootPath: "/m/A", scanId: id }),
    { relativePath: "a", rootPath: "/m/A", scanId: id },
  ],
  [
    "getLocalThumbnailArgs",
    () => commands.getLocalThumbnailArgs({ relativePath: "a", scanId: id }),
    { relativePath: "a", scanId: id },
  ],
  [
    "getLocalThumbnailsArgs",
    () => commands.getLocalThumbnailsArgs({ relativePaths: paths, scanId: id }),
    { relativePaths: paths, scanId: id },
  ],
  [
    "getLocalDisplayThumbnailsArgs",
    () => commands.getLocalDisplayThumbnailsArgs({ relativePaths: paths, scanId: id }),
    { relativePaths: paths, scanId: id },
  ],
  [
    "repairLocalDisplayThumbnailsArgs",
    () => commands.repairLocalDisplayThumbnailsArgs({ relativePaths: paths, scanId: id }),
    { relativePaths: paths, scanId: id },
  ],
  [
    "getCloudUploadThumbnailsArgs default",
    () => commands.getCloudUploadThumbnailsArgs({ entries: [entry], rootPath: "/m/A", scanId: id }),
    { entries: [entry], generateMissing: false, rootPath: "/m/A", scanId: id },
  ],
  [
    "getCloudUploadThumbnailsArgs generating",
    () =>
      commands.getCloudUploadThumbnailsArgs({
        entries: [],
        generateMissing: true,
        rootPath: "/m/A",
        scanId: id,
      }),
    { entries: [], generateMissing: true, rootPath: "/m/A", scanId: id },
  ],
  [
    "cacheCloudThumbnailArgs",
    () =>
      commands.cacheCloudThumbnailArgs({
        contentType: "image/jpeg",
        dataBase64: "AA==",
        r2Key: "k",
        relativePath: "a",
        scanId: id,
      }),
    { contentType: "image/jpeg", dataBase64: "AA==", r2Key: "k", relativePath: "a", scanId: id },
  ],
  [
    "setAppMenuStateArgs",
    () => commands.setAppMenuStateArgs({ isSignedIn: true }),
    { state: { isSignedIn: true } },
  ],
  [
    "setAppMenuStateArgs without a workspace service",
    () => commands.setAppMenuStateArgs({ isSignedIn: false, hasWorkspaceService: false }),
    { state: { isSignedIn: false, hasWorkspaceService: false } },
  ],
  [
    "setAppMenuStateArgs sends isSignedIn only",
    () => commands.setAppMenuStateArgs({ isSignedIn: false, extra: 1 } as never),
    { state: { isSignedIn: false } },
  ],
  [
    "setMenubarSyncStateArgs",
    () => commands.setMenubarSyncStateArgs({ isPaused: false, isSyncing: true }),
    { isPaused: false, isSyncing: true },
  ],
  ["setAppThemeArgs", () => commands.setAppThemeArgs("light"), { theme: "light" }],
  ["hideMenubarWindowArgs", () => commands.hideMenubarWindowArgs(), {}],
  ["openMainWindowArgs", () => commands.openMainWindowArgs(), {}],
  ["openPreferencesWindowArgs", () => commands.openPreferencesWindowArgs(), {}],
  [
    "showUserNotificationArgs",
    () => commands.showUserNotificationArgs({ body: "b", title: "t" }),
    { body: "b", title: "t" },
  ],
  ["quitAppArgs", () => commands.quitAppArgs(), {}],
  // The plug-in calls.
  ["checkForUpdateArgs", () => plugins.checkForUpdateArgs({ timeout: 15000 }), { timeout: 15000 }],
  [
    "downloadAndInstallUpdateArgs",
    () => plugins.downloadAndInstallUpdateArgs(4, 2),
    { rid: 4, onEvent: 2 },
  ],
  ["restartAppArgs", () => plugins.restartAppArgs(), {}],
];

describe("argument builders", () => {
  it.each(cases)("%s", (_name, build, expected) => {
    const built = build();
    expect(built).toStrictEqual(expected);
    // What crosses the bridge is the JSON text: nothing may be lost on the way.
    expect(JSON.parse(JSON.stringify(built))).toStrictEqual(expected);
  });

  it("cover every wrapper", () => {
    const wrappers = (module: object) =>
      Object.entries(module)
        .filter(([name, value]) => typeof value === "function" && !name.endsWith("Args"))
        .map(([name]) => name);
    const covered = new Set(cases.map(([name]) => name.split(" ")[0]!.replace(/Args$/, "")));
    const names = [
      ...wrappers(commands),
      ...wrappers(plugins).filter((n) => n !== "listenToEvent"),
    ];
    expect(wrappers(commands)).toHaveLength(49);
    expect(names.filter((name) => !covered.has(name))).toEqual([]);
  });
});
