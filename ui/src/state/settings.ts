// Stored interface settings: one reader (parse with its default) and one writer per key.
import { readStorage, writeStorage } from "./storage";

export type ThemeMode = "system" | "light" | "dark";
export type Theme = "light" | "dark";
export type ScanMode = "fast" | "metadataOnly";

export const THEME_KEY = "tolvane-theme";
export const AUTO_INDEX_MOUNTED_DRIVES_KEY = "tolvane-auto-index-mounted-drives";
export const AUTO_CLOUD_SYNC_NEW_SCANS_KEY = "tolvane-auto-cloud-sync-new-scans";
export const CLOUD_THUMBNAILS_KEY = "tolvane-cloud-thumbnails";
export const DUPLICATE_TRASH_CLEANUP_KEY = "tolvane-duplicate-trash-cleanup-enabled";
export const SCAN_MODE_KEY = "tolvane-scan-mode-v1";
export const SHOW_LOCAL_SCANS_KEY = "tolvane-show-local-scans-v1";
export const SIDEBAR_WIDTH_KEY = "tolvane-scanner-sidebar-width-v1";
export const ONBOARDING_TOUR_SEEN_KEY = "tolvane-onboarding-tour-seen-v1";
export const SKIPPED_APP_UPDATE_VERSION_KEY = "tolvane-skipped-app-update-version-v1";
export const DEVICE_ID_KEY = "tolvane-device-id";
export const WORKSPACE_ADDED_SCAN_IDS_KEY = "tolvane-workspace-added-scan-ids-v1";
export const WORKSPACE_PULL_VERSION_KEY_PREFIX = "tolvane-workspace-pull-version-v1:";
export const WORKSPACE_PULL_STATUS_KEY_PREFIX = "tolvane-workspace-pull-status-v1:";
export const AUTH_SESSION_STATE_KEY = "tolvane-auth-session-state-v1";

export const SIDEBAR_MIN_WIDTH = 260;
export const SIDEBAR_MAX_WIDTH = 420;

const writeBoolean = (key: string, value: boolean) => writeStorage(key, value ? "true" : "false");

// A switch that defaults to on: absent is on, any stored text other than "true" is off.
export const parseDefaultOn = (text: string | null) => text === null || text === "true";
export const parseDefaultOff = (text: string | null) => text === "true";

// Theme.

export function parseThemeMode(text: string | null): ThemeMode {
  return text === "system" || text === "light" || text === "dark" ? text : "dark";
}

export function resolveTheme(mode: ThemeMode, systemPrefersLight: boolean): Theme {
  if (mode === "system") return systemPrefersLight ? "light" : "dark";
  return mode;
}

export function readThemeMode(): ThemeMode {
  return readStorage(THEME_KEY, parseThemeMode, "dark");
}

export function writeThemeMode(mode: ThemeMode): void {
  writeStorage(THEME_KEY, mode);
}

// Switches.

export const readAutoIndexMountedDrives = () =>
  readStorage(AUTO_INDEX_MOUNTED_DRIVES_KEY, parseDefaultOn, true);
export const writeAutoIndexMountedDrives = (enabled: boolean) =>
  writeBoolean(AUTO_INDEX_MOUNTED_DRIVES_KEY, enabled);

export const readAutoCloudSyncNewScans = () =>
  readStorage(AUTO_CLOUD_SYNC_NEW_SCANS_KEY, parseDefaultOn, true);
export const writeAutoCloudSyncNewScans = (enabled: boolean) =>
  writeBoolean(AUTO_CLOUD_SYNC_NEW_SCANS_KEY, enabled);

export const readCloudThumbnails = () => readStorage(CLOUD_THUMBNAILS_KEY, parseDefaultOff, false);
export const writeCloudThumbnails = (enabled: boolean) =>
  writeBoolean(CLOUD_THUMBNAILS_KEY, enabled);

export const readDuplicateTrashCleanupEnabled = () =>
  readStorage(DUPLICATE_TRASH_CLEANUP_KEY, parseDefaultOff, false);
export const writeDuplicateTrashCleanupEnabled = (enabled: boolean) =>
  writeBoolean(DUPLICATE_TRASH_CLEANUP_KEY, enabled);

export const parseShowLocalScans = (text: string | null) => text !== "false";
export const readShowLocalScans = () =>
  readStorage(SHOW_LOCAL_SCANS_KEY, parseShowLocalScans, true);
export const writeShowLocalScans = (show: boolean) => writeBoolean(SHOW_LOCAL_SCANS_KEY, show);

// Scan mode: "complete" was an earlier mode and reads as "fast" like any unknown text.

export function parseScanMode(text: string | null): ScanMode {
  return text === "metadataOnly" ? "metadataOnly" : "fast";
}

export const readScanMode = () => readStorage(SCAN_MODE_KEY, parseScanMode, "fast");
export const writeScanMode = (mode: ScanMode) => writeStorage(SCAN_MODE_KEY, mode);

// The loaded theme and scan mode are written back at start, so a stored value no reader knows
// becomes the one the interface uses.
export function rewriteLoadedSettings(): void {
  writeThemeMode(readThemeMode());
  writeScanMode(readScanMode());
}

// Sidebar width.

export function clampSidebarWidth(width: number): number {
  return Math.min(SIDEBAR_MAX_WIDTH, Math.max(SIDEBAR_MIN_WIDTH, Math.round(width)));
}

// Number(null) is 0, so an absent key clamps to the minimum like any text that is no number.
export function parseSidebarWidth(text: string | null): number {
  const width = Number(text);
  return Number.isFinite(width) ? clampSidebarWidth(width) : SIDEBAR_MIN_WIDTH;
}

export function readSidebarWidth(): number {
  return readStorage(SIDEBAR_WIDTH_KEY, parseSidebarWidth, SIDEBAR_MIN_WIDTH);
}

export function writeSidebarWidth(width: number): void {
  writeStorage(SIDEBAR_WIDTH_KEY, String(clampSidebarWidth(width)));
}

// Onboarding tour. Once marked seen it stays seen for this page even when storage refuses the
// write; a storage that cannot be read counts as seen, so a broken storage never shows the tour
// on every start.

let tourSeenThisPage = false;

export function readOnboardingTourSeen(): boolean {
  if (tourSeenThisPage) return true;
  return readStorage(ONBOARDING_TOUR_SEEN_KEY, (text) => text === "true", true);
}

export function markOnboardingTourSeen(): void {
  tourSeenThisPage = true;
  writeStorage(ONBOARDING_TOUR_SEEN_KEY, "true");
}

// Skipped update version: none means nothing skipped.

export const readSkippedAppUpdateVersion = () =>
  readStorage<string | null>(SKIPPED_APP_UPDATE_VERSION_KEY, (text) => text, null);
export const writeSkippedAppUpdateVersion = (version: string) =>
  writeStorage(SKIPPED_APP_UPDATE_VERSION_KEY, version);

// Device id: created and stored on the first read; a storage that fails gives a fresh id each
// time and keeps none.

export function readDeviceId(): string {
  try {
    const stored = window.localStorage.getItem(DEVICE_ID_KEY);
    if (stored) return stored;
  } catch {
    return crypto.randomUUID();
  }
  const created = crypto.randomUUID();
  writeStorage(DEVICE_ID_KEY, created);
  return created;
}

// Scan ids added to the workspace.

export function parseScanIds(text: string | null): string[] {
  if (text === null) return [];
  try {
    const parsed: unknown = JSON.parse(text);
    if (!Array.isArray(parsed)) return [];
    return parsed.filter((id): id is string => typeof id === "string" && id !== "");
  } catch {
    return [];
  }
}

export const readWorkspaceAddedScanIds = () =>
  readStorage(WORKSPACE_ADDED_SCAN_IDS_KEY, parseScanIds, []);
export const writeWorkspaceAddedScanIds = (ids: readonly string[]) =>
  writeStorage(WORKSPACE_ADDED_SCAN_IDS_KEY, JSON.stringify(ids));

// Workspace pulls.

export interface WorkspacePullStatus {
  cloudThumbnailCount: number;
  importedCount: number;
  /** ISO time text. */
  lastPulledAt: string;
  localChangeCount: number;
  metadataUpdateCount: number;
  staleRemoteCount: number;
  skippedCount: number;
  /** Exports left out because they could not be read or saved. */
  refusedCount: number;
  version: number;
  workspaceId: string;
  workspaceName: string;
}

// A finite number floored and not below 0; anything else is 0.
function wholeCount(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? Math.max(0, Math.floor(value)) : 0;
}

export function parsePullVersion(text: string | null): number {
  return wholeCount(Number(text));
}

export function parseWorkspacePullStatus(
  text: string | null,
  workspaceId: string,
): WorkspacePullStatus | null {
  if (text === null) return null;
  let record: unknown;
  try {
    record = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof record !== "object" || record === null) return null;
  const fields = record as Record<string, unknown>;
  if (fields.workspaceId !== workspaceId) return null;
  if (typeof fields.lastPulledAt !== "string" || typeof fields.version !== "number") return null;
  return {
    cloudThumbnailCount: wholeCount(fields.cloudThumbnailCount),
    importedCount: wholeCount(fields.importedCount),
    lastPulledAt: fields.lastPulledAt,
    localChangeCount: wholeCount(fields.localChangeCount),
    metadataUpdateCount: wholeCount(fields.metadataUpdateCount),
    staleRemoteCount: wholeCount(fields.staleRemoteCount),
    skippedCount: wholeCount(fields.skippedCount),
    refusedCount: wholeCount(fields.refusedCount),
    version: wholeCount(fields.version),
    workspaceId,
    workspaceName: typeof fields.workspaceName === "string" ? fields.workspaceName : "Workspace",
  };
}

export const readWorkspacePullStatus = (workspaceId: string) =>
  readStorage(
    WORKSPACE_PULL_STATUS_KEY_PREFIX + workspaceId,
    (text) => parseWorkspacePullStatus(text, workspaceId),
    null,
  );
export const writeWorkspacePullStatus = (status: WorkspacePullStatus) =>
  writeStorage(WORKSPACE_PULL_STATUS_KEY_PREFIX + status.workspaceId, JSON.stringify(status));

// The accepted pull record's version, else the version key's.
export function readWorkspacePullVersion(workspaceId: string): number {
  const status = readWorkspacePullStatus(workspaceId);
  if (status) return status.version;
  return readStorage(WORKSPACE_PULL_VERSION_KEY_PREFIX + workspaceId, parsePullVersion, 0);
}

export const writeWorkspacePullVersion = (workspaceId: string, version: number) =>
  writeStorage(WORKSPACE_PULL_VERSION_KEY_PREFIX + workspaceId, String(wholeCount(version)));

// Auth session record: only its change events matter to the other windows.

export interface AuthSessionState {
  isSignedIn: boolean;
  /** Milliseconds since the epoch. */
  updatedAt: number;
}

export function writeAuthSessionState(isSignedIn: boolean): void {
  const record: AuthSessionState = { isSignedIn, updatedAt: Date.now() };
  writeStorage(AUTH_SESSION_STATE_KEY, JSON.stringify(record));
}

// Another window's auth record reloads this page when it names a sign-in state other than
// this window's own. No value counts as an empty record; one that does not parse is ignored.
export function authRecordAsksReload(newValue: string | null, ownSignedIn: boolean): boolean {
  let record: unknown;
  try {
    record = JSON.parse(newValue ?? "{}");
  } catch {
    return false;
  }
  if (typeof record !== "object" || record === null) return false;
  const isSignedIn = (record as Record<string, unknown>).isSignedIn;
  return typeof isSignedIn === "boolean" && isSignedIn !== ownSignedIn;
}

// The settings a window holds in its state, with the keys whose storage events re-read them.

export interface StoredSettings {
  autoIndexMountedDrives: boolean;
  autoCloudSyncNewScans: boolean;
  cloudThumbnails: boolean;
  duplicateTrashCleanupEnabled: boolean;
  scanMode: ScanMode;
  workspaceAddedScanIds: string[];
}

export const STORED_SETTING_READERS: {
  [Name in keyof StoredSettings]: {
    key: string;
    read: () => StoredSettings[Name];
    write: (value: StoredSettings[Name]) => void;
  };
} = {
  autoIndexMountedDrives: {
    key: AUTO_INDEX_MOUNTED_DRIVES_KEY,
    read: readAutoIndexMountedDrives,
    write: writeAutoIndexMountedDrives,
  },
  autoCloudSyncNewScans: {
    key: AUTO_CLOUD_SYNC_NEW_SCANS_KEY,
    read: readAutoCloudSyncNewScans,
    write: writeAutoCloudSyncNewScans,
  },
  cloudThumbnails: {
    key: CLOUD_THUMBNAILS_KEY,
    read: readCloudThumbnails,
    write: writeCloudThumbnails,
  },
  duplicateTrashCleanupEnabled: {
    key: DUPLICATE_TRASH_CLEANUP_KEY,
    read: readDuplicateTrashCleanupEnabled,
    write: writeDuplicateTrashCleanupEnabled,
  },
  scanMode: { key: SCAN_MODE_KEY, read: readScanMode, write: writeScanMode },
  workspaceAddedScanIds: {
    key: WORKSPACE_ADDED_SCAN_IDS_KEY,
    read: readWorkspaceAddedScanIds,
    write: writeWorkspaceAddedScanIds,
  },
};

export function readStoredSettings(): StoredSettings {
  const entries = Object.entries(STORED_SETTING_READERS).map(([name, { read }]) => [name, read()]);
  return Object.fromEntries(entries) as StoredSettings;
}

// The setting a storage event for this key re-reads, if any.
export function storedSettingForKey(key: string | null): keyof StoredSettings | null {
  for (const [name, { key: settingKey }] of Object.entries(STORED_SETTING_READERS)) {
    if (settingKey === key) return name as keyof StoredSettings;
  }
  return null;
}
