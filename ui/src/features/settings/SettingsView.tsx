// The Settings window's whole content: what is kept on this computer, the interface settings (each
// stored at once; the main window follows through storage events), the sign-in and a few
// library-wide actions. Outcomes show in its message line, at the window's foot whatever the scroll.
import { useState, type MouseEvent } from "react";
import { interfaceErrorText } from "../../native/bridge";
import { listCatalogueScanSessions } from "../../native/commands";
import { NO_WORKSPACE_SERVICE_MESSAGE } from "../../state/hostedSettings";
import { type ScanMode, type ThemeMode } from "../../state/settings";
import { useWindowState } from "../../state/windowState";
import { formatBytes, formatCount } from "../../ui/format";
import { Switch } from "../../ui/Switch";
import "./settings.css";
import { SettingsRow } from "./SettingsRow";
import { libraryStats } from "../library/libraryStats";
import { clearLocalScanHistory } from "../library/clearLocalScanHistory";
import { useSignIn } from "../workspace/signIn";
import { useCloudSync } from "../workspace/useCloudSyncController";
import { useWorkspacePull } from "../workspace/pull/useWorkspacePull";
import { useMembership, useMembershipUnreachable } from "../workspace/workspaceMembershipContext";
import { ClearHistoryDialog } from "./ClearHistoryDialog";
import { SettingsMessageLine } from "./SettingsMessageLine";
import { CLEAR_HISTORY_NOTE, cloudControlsEnabled, pullNoteText } from "./settingsTexts";

const CATEGORIES = [
  { label: "General", id: "preferences-general" },
  { label: "Cloud", id: "preferences-cloud" },
  { label: "Indexing", id: "preferences-indexing" },
  { label: "Maintenance", id: "preferences-maintenance" },
];

const THEME_MODES: ThemeMode[] = ["system", "light", "dark"];

const SCAN_MODES: { mode: ScanMode; label: string; description: string }[] = [
  {
    mode: "fast",
    label: "Full Scan",
    description: "Scans metadata first, then builds media previews in the background.",
  },
  {
    mode: "metadataOnly",
    label: "Metadata Only",
    description:
      "Scans metadata only. No preview job starts unless you manually generate previews later.",
  },
];

function scrollToCategory(event: MouseEvent<HTMLAnchorElement>, id: string) {
  event.preventDefault();
  document.getElementById(id)?.scrollIntoView({ behavior: "smooth", block: "start" });
}

export function SettingsView({ presentation }: { presentation: "window" | "sheet" }) {
  const { state, dispatch, setMessage, storeSetting } = useWindowState();
  const signIn = useSignIn();
  const membership = useMembership();
  const isMembershipUnreachable = useMembershipUnreachable();
  const activeWorkspaceId = membership?.workspaceId ?? null;
  const workspacePull = useWorkspacePull(membership);
  const [isClearing, setClearing] = useState(false);
  const [isConfirmingClear, setConfirmingClear] = useState(false);
  const { settings, isOnline, savedScans } = state;
  const stats = libraryStats(savedScans, state.mountedDrives);
  const cloudSync = useCloudSync();
  const enabled = cloudControlsEnabled(signIn.isSignedIn, isOnline, activeWorkspaceId !== null);
  // A build that names no workspace service says so on every cloud control.
  const noService = signIn.kind === "none";
  const cloudTitle = noService ? NO_WORKSPACE_SERVICE_MESSAGE : undefined;
  const scanMode = SCAN_MODES.find((entry) => entry.mode === settings.scanMode) ?? SCAN_MODES[0]!;
  const connection = isOnline ? "Online" : "Offline";

  const refreshLibrary = async () => {
    try {
      dispatch({ type: "setSavedScans", savedScans: await listCatalogueScanSessions() });
    } catch (error) {
      // A native rejection is a plain text: the fixed line stands for it.
      setMessage(interfaceErrorText(error, "Could not load previous scans."));
    }
  };

  const clearHistory = async () => {
    setConfirmingClear(false);
    setClearing(true);
    try {
      await clearLocalScanHistory(dispatch, setMessage);
    } finally {
      setClearing(false);
    }
  };

  return (
    <section
      className="settings-view"
      data-presentation={presentation}
      role="dialog"
      aria-label="Settings"
    >
      <header className="settings-header">
        <p className="settings-eyebrow">Tolvane</p>
        <h1>Settings</h1>
      </header>

      <nav className="settings-categories" aria-label="Settings categories">
        {CATEGORIES.map(({ label, id }) => (
          <a key={id} href={`#${id}`} onClick={(event) => scrollToCategory(event, id)}>
            {label}
          </a>
        ))}
      </nav>

      <section className="settings-section" id="preferences-general">
        <h2>Privacy &amp; Data</h2>
        <p>
          Drive scan data stays on this computer. Cloud sync uploads metadata and generated preview
          thumbnails when enabled, never original files.
        </p>
        <SettingsRow
          title={
            <>
              Duplicate cleanup assistant:{" "}
              <strong>{settings.duplicateTrashCleanupEnabled ? "Enabled" : "Off"}</strong>
            </>
          }
          text={
            <>
              Off by default. When enabled, cleanup actions will only run in this local app, only
              for mounted drives, and only after a confirmation dialog.
            </>
          }
        >
          <Switch
            label="Toggle duplicate cleanup assistant"
            checked={settings.duplicateTrashCleanupEnabled}
            onChange={(value) => storeSetting("duplicateTrashCleanupEnabled", value)}
          />
        </SettingsRow>
        <p className="settings-note">
          Planned cleanup actions move selected duplicate files or folders to the system Trash,
          never permanent delete, and will keep an audit log of moved items.
        </p>
        <dl className="settings-figures">
          <div>
            <dt>Local scans</dt>
            <dd>{formatCount(savedScans.length)}</dd>
          </div>
          <div>
            <dt>Indexed drives</dt>
            <dd>{formatCount(stats.drives)}</dd>
          </div>
          <div>
            <dt>Used capacity</dt>
            <dd>{formatBytes(stats.usedBytes)}</dd>
          </div>
          <div>
            <dt>Free capacity</dt>
            <dd>{formatBytes(stats.freeBytes)}</dd>
          </div>
        </dl>
      </section>

      <section className="settings-section">
        <SettingsRow
          title="Auto-sync new scans"
          text={
            <>
              When on, newly completed local scans upload indexed metadata to your Tolvane cloud
              catalogue. Workspace sharing stays separate.
            </>
          }
        >
          <Switch
            label="Toggle automatic cloud sync for new scans"
            checked={settings.autoCloudSyncNewScans}
            disabled={!enabled.sync}
            title={cloudTitle}
            onChange={(value) => storeSetting("autoCloudSyncNewScans", value)}
          />
        </SettingsRow>
        <SettingsRow
          title={
            <>
              Cloud thumbnails: <strong>{settings.cloudThumbnails ? "On" : "Off"}</strong>
            </>
          }
          text={
            <>
              Uploads the small 640px generated preview thumbnails with Cloud Sync. Original files
              and larger local previews stay on this computer.
            </>
          }
        >
          <Switch
            label="Toggle cloud thumbnail upload"
            checked={settings.cloudThumbnails}
            disabled={!enabled.sync}
            title={cloudTitle}
            onChange={(value) => storeSetting("cloudThumbnails", value)}
          />
        </SettingsRow>
        <div className="settings-actions">
          <button
            type="button"
            disabled={!enabled.sync}
            title={cloudTitle}
            onClick={() => void cloudSync.handleSyncAllPendingScans()}
          >
            Sync or re-sync all local scans
          </button>
          <button
            type="button"
            disabled={!enabled.pull || workspacePull.isRunning}
            title={cloudTitle}
            onClick={() => void workspacePull.pull()}
          >
            Pull workspace metadata to this computer
          </button>
        </div>
        <p className="settings-note">
          {pullNoteText(
            activeWorkspaceId,
            workspacePull.status,
            noService ? "no-service" : isMembershipUnreachable ? "unreachable" : "answered",
          )}
        </p>
      </section>

      <section className="settings-section">
        <h2>General</h2>
        <SettingsRow title="Appearance" text="Choose how Tolvane follows your system theme.">
          <div className="settings-group" role="group" aria-label="Settings theme">
            {THEME_MODES.map((mode) => (
              <button
                key={mode}
                type="button"
                aria-pressed={state.themeMode === mode}
                onClick={() => dispatch({ type: "setThemeMode", themeMode: mode })}
              >
                {mode}
              </button>
            ))}
          </div>
        </SettingsRow>
        <SettingsRow
          title="Connection"
          text={isOnline ? undefined : "Offline. Cloud sync is disabled."}
        >
          <span className="status-chip" data-online={isOnline}>
            {connection}
          </span>
        </SettingsRow>
      </section>

      <section className="settings-section" id="preferences-cloud">
        <h2>Cloud Sync</h2>
        {!isOnline && (
          <p>You are offline. Cloud sync will be available when your connection returns.</p>
        )}
        {noService ? (
          <p className="settings-no-service">{NO_WORKSPACE_SERVICE_MESSAGE}</p>
        ) : signIn.isSignedIn ? (
          signIn.accountButton
        ) : (
          <button type="button" onClick={signIn.openSignIn}>
            Sign In for Cloud
          </button>
        )}
        <dl className="settings-figures">
          <div>
            <dt>Status</dt>
            <dd>{connection}</dd>
          </div>
        </dl>
      </section>

      <section className="settings-section" id="preferences-indexing">
        <h2>Indexing</h2>
        <SettingsRow
          title="Auto-index newly mounted drives"
          text={
            <>
              When on, Tolvane starts a local metadata scan after a new mounted volume is detected.
            </>
          }
        >
          <Switch
            label="Toggle auto-indexing for newly mounted drives"
            checked={settings.autoIndexMountedDrives}
            onChange={(value) => storeSetting("autoIndexMountedDrives", value)}
          />
        </SettingsRow>
        <SettingsRow title="Scan mode" text={<>{scanMode.description}</>}>
          <div className="settings-group" role="group" aria-label="Scan mode">
            {SCAN_MODES.map(({ mode, label }) => (
              <button
                key={mode}
                type="button"
                aria-pressed={settings.scanMode === mode}
                onClick={() => storeSetting("scanMode", mode)}
              >
                {label}
              </button>
            ))}
          </div>
        </SettingsRow>
        <p className="settings-note">
          System volumes and hidden disk images are filtered from mounted drive detection. Use
          Choose Folder for anything the system does not expose as a normal mounted volume.
        </p>
      </section>

      <section className="settings-section" id="preferences-maintenance">
        <h2>Maintenance</h2>
        <div className="settings-actions">
          <button type="button" onClick={() => void refreshLibrary()}>
            Refresh Local Library
          </button>
          <button
            type="button"
            disabled={savedScans.length === 0 || isClearing}
            onClick={() => setConfirmingClear(true)}
          >
            Clear Local Scan History
          </button>
        </div>
        <p className="settings-note">{CLEAR_HISTORY_NOTE}</p>
      </section>
      <SettingsMessageLine />
      {isConfirmingClear && (
        <ClearHistoryDialog
          onCancel={() => setConfirmingClear(false)}
          onConfirm={() => void clearHistory()}
        />
      )}
    </section>
  );
}
