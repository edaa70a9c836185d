// One typed wrapper per native command the interface invokes, each over a pure builder of the
// argument object it sends. The builders send every optional key (null when absent) and the
// stated defaults, because the native side reads a left-out key as null: only the builder
// decides what is sent. The wrappers return the reply unchanged and let a rejection through;
// they never retry, time out or catch.
import { invoke, invokeText } from "./bridge";
import type {
  AppMenuState,
  CatalogueCrossDriveDuplicateGroup,
  CatalogueDuplicateGroup,
  CatalogueEntry,
  CatalogueScanSession,
  CatalogueScanSummary,
  CatalogueSearchMatch,
  DriveDetails,
  LocalThumbnailBatchSummary,
  LocalThumbnailFailureRecord,
  LocalThumbnailProgressRecord,
  MountedDrive,
  ScanEntry,
  ScanEntryInput,
  ScanProgress,
  ScanResult,
  ScanThumbnail,
  ScanThumbnailBatchItem,
  ThumbnailResourceMode,
  TrashMoveResult,
} from "./records";
import { driveDetailsOf } from "./records";

export const DEFAULT_THUMBNAIL_FAILURE_LIMIT = 50;
export const DEFAULT_THUMBNAIL_RESOURCE_MODE: ThumbnailResourceMode = "background";

type NoArgs = Record<string, never>;
const noArgs = (): NoArgs => ({});

interface ScanIdArgs {
  scanId: string;
}
const scanIdArgs = ({ scanId }: ScanIdArgs) => ({ scanId });

interface ScanPathArgs {
  relativePath: string;
  scanId: string;
}
const scanPathArgs = ({ relativePath, scanId }: ScanPathArgs) => ({ relativePath, scanId });

interface ScanPathListArgs {
  relativePaths: string[];
  scanId: string;
}
const scanPathListArgs = ({ relativePaths, scanId }: ScanPathListArgs) => ({
  relativePaths,
  scanId,
});

// --- drives, scans and files ---------------------------------------------------------------

export interface ChooseFolderArgs {
  initialPath?: string | null;
}
// The one key left out rather than sent as null when there is none.
export const chooseFolderArgs = ({ initialPath }: ChooseFolderArgs = {}) =>
  initialPath == null ? {} : { initialPath };
export const chooseFolder = (args: ChooseFolderArgs = {}) =>
  invoke<string | null>("choose_folder", chooseFolderArgs(args));

export interface SaveCsvFileArgs {
  contents: string;
  defaultFilename: string;
  title?: string | null;
}
export const saveCsvFileArgs = ({ contents, defaultFilename, title }: SaveCsvFileArgs) => ({
  contents,
  defaultFilename,
  title: title ?? null,
});
export const saveCsvFile = (args: SaveCsvFileArgs) =>
  invoke<string | null>("save_csv_file", saveCsvFileArgs(args));
/**
 * `contentsJson`: the contents already as a JSON string, whole or in pieces, so the page never
 * stringifies or joins them.
 */
export interface SaveCsvFileTextArgs extends Omit<SaveCsvFileArgs, "contents"> {
  contentsJson: string | readonly string[];
}
export const saveCsvFileTextArgs = ({
  contentsJson,
  defaultFilename,
  title,
}: SaveCsvFileTextArgs): string[] => [
  '{"contents":',
  ...(typeof contentsJson === "string" ? [contentsJson] : contentsJson),
  `,"defaultFilename":${JSON.stringify(defaultFilename)},"title":${JSON.stringify(title ?? null)}}`,
];
export const saveCsvFileText = async (args: SaveCsvFileTextArgs) =>
  JSON.parse(await invokeText("save_csv_file", saveCsvFileTextArgs(args))) as string | null;

export const listMountedDrivesArgs = noArgs;
export const listMountedDrives = () =>
  invoke<MountedDrive[]>("list_mounted_drives", listMountedDrivesArgs());

export interface EjectMountedDriveArgs {
  mountPath: string;
}
export const ejectMountedDriveArgs = ({ mountPath }: EjectMountedDriveArgs) => ({ mountPath });
export const ejectMountedDrive = (args: EjectMountedDriveArgs) =>
  invoke<null>("eject_mounted_drive", ejectMountedDriveArgs(args));

export interface StartScanArgs {
  path: string;
  scanId: string;
}
export const startScanArgs = ({ path, scanId }: StartScanArgs) => ({ path, scanId });
export const startScan = (args: StartScanArgs) =>
  invoke<ScanResult>("start_scan", startScanArgs(args));

// The walk's reply as its JSON text: a million entries would freeze the page while parsed.
export const startScanTextArgs = (args: StartScanArgs) => JSON.stringify(startScanArgs(args));
export const startScanText = (args: StartScanArgs) =>
  invokeText("start_scan", startScanTextArgs(args));

export const getScanProgressArgs = scanIdArgs;
export const getScanProgress = (args: ScanIdArgs) =>
  invoke<ScanProgress | null>("get_scan_progress", getScanProgressArgs(args));

export const cancelScanArgs = scanIdArgs;
export const cancelScan = (args: ScanIdArgs) => invoke<null>("cancel_scan", cancelScanArgs(args));

export interface RootPathsArgs {
  relativePaths: string[];
  rootPath: string;
}
export const moveDuplicateFilesToTrashArgs = ({ relativePaths, rootPath }: RootPathsArgs) => ({
  relativePaths,
  rootPath,
});
export const moveDuplicateFilesToTrash = (args: RootPathsArgs) =>
  invoke<TrashMoveResult>("move_duplicate_files_to_trash", moveDuplicateFilesToTrashArgs(args));

export interface RevealPathArgs {
  relativePath: string;
  rootPath: string;
}
export const revealPathArgs = ({ relativePath, rootPath }: RevealPathArgs) => ({
  relativePath,
  rootPath,
});
export const revealPath = (args: RevealPathArgs) =>
  invoke<null>("reveal_path", revealPathArgs(args));

// --- the catalogue -------------------------------------------------------------------------

export const listCatalogueScanSessionsArgs = noArgs;
export const listCatalogueScanSessions = () =>
  invoke<CatalogueScanSession[]>("list_catalogue_scan_sessions", listCatalogueScanSessionsArgs());

export const getCatalogueScanSummaryArgs = scanIdArgs;
export const getCatalogueScanSummary = (args: ScanIdArgs) =>
  invoke<CatalogueScanSummary | null>(
    "get_catalogue_scan_summary",
    getCatalogueScanSummaryArgs(args),
  );

export interface ListCatalogueFolderChildrenArgs {
  /** "" means the root ".". */
  folderPath: string;
  scanId: string;
}
export const listCatalogueFolderChildrenArgs = ({
  folderPath,
  scanId,
}: ListCatalogueFolderChildrenArgs) => ({ folderPath, scanId });
export const listCatalogueFolderChildren = (args: ListCatalogueFolderChildrenArgs) =>
  invoke<CatalogueEntry[]>("list_catalogue_folder_children", listCatalogueFolderChildrenArgs(args));

export const listCatalogueScanEntriesArgs = scanIdArgs;
export const listCatalogueScanEntries = (args: ScanIdArgs) =>
  invoke<ScanEntry[]>("list_catalogue_scan_entries", listCatalogueScanEntriesArgs(args));

// The whole scan's entries as their JSON text, for readers that go through them one by one.
export const listCatalogueScanEntriesTextArgs = (args: ScanIdArgs) =>
  JSON.stringify(listCatalogueScanEntriesArgs(args));
export const listCatalogueScanEntriesText = (args: ScanIdArgs) =>
  invokeText("list_catalogue_scan_entries", listCatalogueScanEntriesTextArgs(args));

export interface ListCatalogueScanEntriesPageArgs extends ScanIdArgs {
  /** The entries after this relative path (byte order); from the first when absent. */
  afterPath?: string;
  limit: number;
}
export const listCatalogueScanEntriesPageTextArgs = ({
  afterPath,
  limit,
  scanId,
}: ListCatalogueScanEntriesPageArgs) =>
  JSON.stringify(afterPath === undefined ? { limit, scanId } : { afterPath, limit, scanId });
// A page of the entries as JSON text: a drive-sized list read without one reply holding it all.
export const listCatalogueScanEntriesPageText = (args: ListCatalogueScanEntriesPageArgs) =>
  invokeText("list_catalogue_scan_entries", listCatalogueScanEntriesPageTextArgs(args));

export interface SearchCatalogueEntriesArgs {
  limit: number;
  query: string;
  /** None searches every saved scan. */
  scanId?: string | null;
}
export const searchCatalogueEntriesArgs = ({
  limit,
  query,
  scanId,
}: SearchCatalogueEntriesArgs) => ({ limit, query, scanId: scanId ?? null });
export const searchCatalogueEntries = (args: SearchCatalogueEntriesArgs) =>
  invoke<CatalogueSearchMatch[]>("search_catalogue_entries", searchCatalogueEntriesArgs(args));

export interface ListCatalogueDuplicateGroupsArgs {
  limit: number;
  scanId: string;
}
export const listCatalogueDuplicateGroupsArgs = ({
  limit,
  scanId,
}: ListCatalogueDuplicateGroupsArgs) => ({ limit, scanId });
export const listCatalogueDuplicateGroups = (args: ListCatalogueDuplicateGroupsArgs) =>
  invoke<CatalogueDuplicateGroup[]>(
    "list_catalogue_duplicate_groups",
    listCatalogueDuplicateGroupsArgs(args),
  );

export interface ListCatalogueCrossDriveDuplicateGroupsArgs {
  /** 0 means no limit. */
  limit: number;
  /** Names the check for `cancelCatalogueQuery`. */
  requestId?: string | null;
}
export const listCatalogueCrossDriveDuplicateGroupsArgs = ({
  limit,
  requestId,
}: ListCatalogueCrossDriveDuplicateGroupsArgs) => ({ limit, requestId: requestId ?? null });
export const listCatalogueCrossDriveDuplicateGroups = (
  args: ListCatalogueCrossDriveDuplicateGroupsArgs,
) =>
  invoke<CatalogueCrossDriveDuplicateGroup[]>(
    "list_catalogue_cross_drive_duplicate_groups",
    listCatalogueCrossDriveDuplicateGroupsArgs(args),
  );

export interface CancelCatalogueQueryArgs {
  requestId: string;
}
export const cancelCatalogueQueryArgs = ({ requestId }: CancelCatalogueQueryArgs) => ({
  requestId,
});
/** A stopped cross-drive check rejects with "Cross-drive duplicate check stopped.". */
export const cancelCatalogueQuery = (args: CancelCatalogueQueryArgs) =>
  invoke<null>("cancel_catalogue_query", cancelCatalogueQueryArgs(args));

export interface ImportCatalogueScanArgs {
  result: ScanResult;
  scanId: string;
  syncStatus: string;
}
export const importCatalogueScanArgs = ({
  result,
  scanId,
  syncStatus,
}: ImportCatalogueScanArgs) => ({ result, scanId, syncStatus });
export const importCatalogueScan = (args: ImportCatalogueScanArgs) =>
  invoke<CatalogueScanSession>("import_catalogue_scan", importCatalogueScanArgs(args));

export interface ImportCatalogueScanTextArgs {
  /** A ScanResult's JSON text, passed on as it is. */
  resultText: string;
  scanId: string;
  syncStatus: string;
}
export const importCatalogueScanTextArgs = ({
  resultText,
  scanId,
  syncStatus,
}: ImportCatalogueScanTextArgs): string[] => [
  '{"result":',
  resultText,
  `,"scanId":${JSON.stringify(scanId)},"syncStatus":${JSON.stringify(syncStatus)}}`,
];
export const importCatalogueScanText = async (args: ImportCatalogueScanTextArgs) =>
  JSON.parse(
    await invokeText("import_catalogue_scan", importCatalogueScanTextArgs(args)),
  ) as CatalogueScanSession;

export interface UpdateCatalogueScanSyncStatusArgs {
  cloudDriveId?: string | null;
  cloudScanId?: string | null;
  cloudSyncedAt?: string | null;
  scanId: string;
  syncStatus: string;
}
export const updateCatalogueScanSyncStatusArgs = ({
  cloudDriveId,
  cloudScanId,
  cloudSyncedAt,
  scanId,
  syncStatus,
}: UpdateCatalogueScanSyncStatusArgs) => ({
  cloudDriveId: cloudDriveId ?? null,
  cloudScanId: cloudScanId ?? null,
  cloudSyncedAt: cloudSyncedAt ?? null,
  scanId,
  syncStatus,
});
export const updateCatalogueScanSyncStatus = (args: UpdateCatalogueScanSyncStatusArgs) =>
  invoke<null>("update_catalogue_scan_sync_status", updateCatalogueScanSyncStatusArgs(args));

export interface UpdateCatalogueScanMetadataArgs extends Partial<DriveDetails> {
  scanId: string;
  tags: string[];
  /** A change the user made here (stamps metadataUpdatedAt); false when not given. */
  localEdit?: boolean;
}
export const updateCatalogueScanMetadataArgs = ({
  scanId,
  localEdit,
  ...details
}: UpdateCatalogueScanMetadataArgs) => ({
  scanId,
  ...driveDetailsOf(details),
  localEdit: localEdit ?? false,
});
export const updateCatalogueScanMetadata = (args: UpdateCatalogueScanMetadataArgs) =>
  invoke<CatalogueScanSession>(
    "update_catalogue_scan_metadata",
    updateCatalogueScanMetadataArgs(args),
  );

export const deleteCatalogueScanArgs = scanIdArgs;
export const deleteCatalogueScan = (args: ScanIdArgs) =>
  invoke<null>("delete_catalogue_scan", deleteCatalogueScanArgs(args));

export const clearCatalogueScansArgs = noArgs;
export const clearCatalogueScans = () =>
  invoke<null>("clear_catalogue_scans", clearCatalogueScansArgs());

// --- thumbnails ----------------------------------------------------------------------------

export interface ListLocalThumbnailFailuresArgs {
  limit?: number | null;
  scanId: string;
}
export const listLocalThumbnailFailuresArgs = ({
  limit,
  scanId,
}: ListLocalThumbnailFailuresArgs) => ({
  limit: limit ?? DEFAULT_THUMBNAIL_FAILURE_LIMIT,
  scanId,
});
export const listLocalThumbnailFailures = (args: ListLocalThumbnailFailuresArgs) =>
  invoke<LocalThumbnailFailureRecord[]>(
    "list_local_thumbnail_failures",
    listLocalThumbnailFailuresArgs(args),
  );

export const getLocalThumbnailProgressArgs = scanIdArgs;
export const getLocalThumbnailProgress = (args: ScanIdArgs) =>
  invoke<LocalThumbnailProgressRecord | null>(
    "get_local_thumbnail_progress",
    getLocalThumbnailProgressArgs(args),
  );

export const localThumbnailPingArgs = scanIdArgs;
export const localThumbnailPing = (args: ScanIdArgs) =>
  invoke<string>("local_thumbnail_ping", localThumbnailPingArgs(args));

export interface SetThumbnailUserActiveArgs {
  isActive: boolean;
}
export const setThumbnailUserActiveArgs = ({ isActive }: SetThumbnailUserActiveArgs) => ({
  isActive,
});
export const setThumbnailUserActive = (args: SetThumbnailUserActiveArgs) =>
  invoke<null>("set_thumbnail_user_active", setThumbnailUserActiveArgs(args));

export interface GenerateLocalThumbnailsArgs {
  entries: ScanEntry[];
  resourceMode?: ThumbnailResourceMode | null;
  rootPath: string;
  scanId: string;
}
export const generateLocalThumbnailsArgs = ({
  entries,
  resourceMode,
  rootPath,
  scanId,
}: GenerateLocalThumbnailsArgs) => ({
  entries,
  resourceMode: resourceMode ?? DEFAULT_THUMBNAIL_RESOURCE_MODE,
  rootPath,
  scanId,
});
export const generateLocalThumbnails = (args: GenerateLocalThumbnailsArgs) =>
  invoke<LocalThumbnailBatchSummary>(
    "generate_local_thumbnails",
    generateLocalThumbnailsArgs(args),
  );

export interface GenerateLocalThumbnailsTextArgs {
  /** The JSON text of a ScanEntry array, passed on as it is. */
  entriesText: string;
  resourceMode?: ThumbnailResourceMode | null;
  rootPath: string;
  scanId: string;
}
export const generateLocalThumbnailsTextArgs = ({
  entriesText,
  resourceMode,
  rootPath,
  scanId,
}: GenerateLocalThumbnailsTextArgs): string[] => [
  '{"entries":',
  entriesText,
  `,"resourceMode":${JSON.stringify(resourceMode ?? DEFAULT_THUMBNAIL_RESOURCE_MODE)},"rootPath":${JSON.stringify(rootPath)},"scanId":${JSON.stringify(scanId)}}`,
];
export const generateLocalThumbnailsText = async (args: GenerateLocalThumbnailsTextArgs) =>
  JSON.parse(
    await invokeText("generate_local_thumbnails", generateLocalThumbnailsTextArgs(args)),
  ) as LocalThumbnailBatchSummary;

export interface CopyReusableThumbnailRecordsArgs {
  sourceScanIds: string[];
  targetScanId: string;
}
export const copyReusableThumbnailRecordsArgs = ({
  sourceScanIds,
  targetScanId,
}: CopyReusableThumbnailRecordsArgs) => ({ sourceScanIds, targetScanId });
/** Answers the number of rows copied. */
export const copyReusableThumbnailRecords = (args: CopyReusableThumbnailRecordsArgs) =>
  invoke<number>("copy_reusable_thumbnail_records", copyReusableThumbnailRecordsArgs(args));

export interface GetOrGenerateLocalThumbnailArgs {
  relativePath: string;
  rootPath: string;
  scanId: string;
}
export const getOrGenerateLocalThumbnailArgs = ({
  relativePath,
  rootPath,
  scanId,
}: GetOrGenerateLocalThumbnailArgs) => ({ relativePath, rootPath, scanId });
export const getOrGenerateLocalThumbnail = (args: GetOrGenerateLocalThumbnailArgs) =>
  invoke<ScanThumbnail | null>(
    "get_or_generate_local_thumbnail",
    getOrGenerateLocalThumbnailArgs(args),
  );

export const getLocalThumbnailArgs = scanPathArgs;
export const getLocalThumbnail = (args: ScanPathArgs) =>
  invoke<ScanThumbnail | null>("get_local_thumbnail", getLocalThumbnailArgs(args));

export const getLocalThumbnailsArgs = scanPathListArgs;
export const getLocalThumbnails = (args: ScanPathListArgs) =>
  invoke<ScanThumbnailBatchItem[]>("get_local_thumbnails", getLocalThumbnailsArgs(args));

export const getLocalDisplayThumbnailsArgs = scanPathListArgs;
export const getLocalDisplayThumbnails = (args: ScanPathListArgs) =>
  invoke<ScanThumbnailBatchItem[]>(
    "get_local_display_thumbnails",
    getLocalDisplayThumbnailsArgs(args),
  );

export const repairLocalDisplayThumbnailsArgs = scanPathListArgs;
export const repairLocalDisplayThumbnails = (args: ScanPathListArgs) =>
  invoke<ScanThumbnailBatchItem[]>(
    "repair_local_display_thumbnails",
    repairLocalDisplayThumbnailsArgs(args),
  );

export interface GetCloudUploadThumbnailsArgs {
  entries: readonly ScanEntryInput[];
  generateMissing?: boolean;
  rootPath: string;
  scanId: string;
}
export const getCloudUploadThumbnailsArgs = ({
  entries,
  generateMissing,
  rootPath,
  scanId,
}: GetCloudUploadThumbnailsArgs) => ({
  entries,
  generateMissing: generateMissing ?? false,
  rootPath,
  scanId,
});
export const getCloudUploadThumbnails = (args: GetCloudUploadThumbnailsArgs) =>
  invoke<ScanThumbnailBatchItem[]>(
    "get_cloud_upload_thumbnails",
    getCloudUploadThumbnailsArgs(args),
  );

export interface CacheCloudThumbnailArgs {
  contentType: string;
  dataBase64: string;
  r2Key: string;
  relativePath: string;
  scanId: string;
}
export const cacheCloudThumbnailArgs = ({
  contentType,
  dataBase64,
  r2Key,
  relativePath,
  scanId,
}: CacheCloudThumbnailArgs) => ({ contentType, dataBase64, r2Key, relativePath, scanId });
export const cacheCloudThumbnail = (args: CacheCloudThumbnailArgs) =>
  invoke<ScanThumbnail | null>("cache_cloud_thumbnail", cacheCloudThumbnailArgs(args));

// --- the desktop shell ---------------------------------------------------------------------

export const setAppMenuStateArgs = (state: AppMenuState) => ({
  state:
    state.hasWorkspaceService === undefined
      ? { isSignedIn: state.isSignedIn }
      : { isSignedIn: state.isSignedIn, hasWorkspaceService: state.hasWorkspaceService },
});
export const setAppMenuState = (state: AppMenuState) =>
  invoke<null>("set_app_menu_state", setAppMenuStateArgs(state));

export type AppTheme = "system" | "light" | "dark";
export const setAppThemeArgs = (theme: AppTheme) => ({ theme });
export const setAppTheme = (theme: AppTheme) =>
  invoke<null>("set_app_theme", setAppThemeArgs(theme));

export interface SetMenubarSyncStateArgs {
  isPaused: boolean;
  isSyncing: boolean;
}
export const setMenubarSyncStateArgs = ({ isPaused, isSyncing }: SetMenubarSyncStateArgs) => ({
  isPaused,
  isSyncing,
});
export const setMenubarSyncState = (args: SetMenubarSyncStateArgs) =>
  invoke<null>("set_menubar_sync_state", setMenubarSyncStateArgs(args));

export const hideMenubarWindowArgs = noArgs;
export const hideMenubarWindow = () => invoke<null>("hide_menubar_window", hideMenubarWindowArgs());

export const openMainWindowArgs = noArgs;
export const openMainWindow = () => invoke<null>("open_main_window", openMainWindowArgs());

export const openPreferencesWindowArgs = noArgs;
export const openPreferencesWindow = () =>
  invoke<null>("open_preferences_window", openPreferencesWindowArgs());

export interface ShowUserNotificationArgs {
  body: string;
  title: string;
}
export const showUserNotificationArgs = ({ body, title }: ShowUserNotificationArgs) => ({
  body,
  title,
});
export const showUserNotification = (args: ShowUserNotificationArgs) =>
  invoke<null>("show_user_notification", showUserNotificationArgs(args));

export const quitAppArgs = noArgs;
export const quitApp = () => invoke<null>("quit_app", quitAppArgs());
