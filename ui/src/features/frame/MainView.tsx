// The main window's view, also the body of the Settings window: the window-wide effects run in
// both, the splash and the frame only in the main window.
import { useEffect, useRef } from "react";
import { openSettings, useMenuActions } from "../../native/menuActions";
import { useStoredSettings } from "../../state/useStoredSettings";
import { useWindowState } from "../../state/windowState";
import type { WindowMode } from "../../native/windowMode";
import { CatalogueBrowserContext, useCatalogueBrowser } from "../browser/useCatalogueBrowser";
import { DriveLibraryContext, useDriveLibrary } from "../library/useDriveLibrary";
import { SettingsView } from "../settings/SettingsView";
import {
  LocalCatalogueSearchContext,
  useLocalCatalogueSearch,
} from "../search/useLocalCatalogueSearch";
import { OnboardingTour } from "../tour/OnboardingTour";
import { SoftwareUpdateDialog } from "../updates/SoftwareUpdateDialog";
import { useSoftwareUpdate } from "../updates/useSoftwareUpdate";
import { useOnboardingTour } from "../tour/useOnboardingTour";
import { useSignIn } from "../workspace/signIn";
import {
  CloudSyncContext,
  useCloudSyncController,
  type CloudSyncController,
} from "../workspace/useCloudSyncController";
import { useWorkspaceMembership } from "../workspace/useWorkspaceMembership";
import { WorkspaceMembershipContext } from "../workspace/workspaceMembershipContext";
import "./frame.css";
import { Frame } from "./Frame";
import { hideSplashWhenDue } from "./splash";
import { StartupScreen } from "./StartupScreen";
import { useNativeMenuState } from "./useNativeMenuState";
import { useOnlineState } from "./useOnlineState";
import { useShortcuts } from "./useShortcuts";
import { useStartup } from "./useStartup";
import { useTheme } from "./useTheme";

export function MainView({ mode }: { mode: Exclude<WindowMode, "menubar"> }) {
  const { state, setMessage } = useWindowState();
  useTheme();
  useOnlineState();
  useStoredSettings(useSignIn());
  // The library and browser are made first and reach the uploads through this ref.
  const cloudRef = useRef<CloudSyncController | null>(null);
  const library = useDriveLibrary(mode === "main", cloudRef);
  const search = useLocalCatalogueSearch();
  const browser = useCatalogueBrowser(search, cloudRef);
  const cloud = useCloudSyncController(mode, {
    loadLocalScanSessions: library.loadLocalScanSessions,
    openSettings: (message) => {
      if (message) setMessage(message);
      void openSettings(setMessage);
    },
  });
  cloudRef.current = cloud;
  const membership = useWorkspaceMembership();
  useStartup(library);
  useNativeMenuState();
  const update = useSoftwareUpdate(mode, state.isInitialLoading);
  const { checkForUpdates } = update;
  useMenuActions(mode, setMessage, () => void checkForUpdates(true));
  // Marked seen at the first render, even under the start-up screen or in a hidden window.
  const tour = useOnboardingTour(mode === "main");

  const isLoading = state.isInitialLoading;
  useEffect(() => {
    if (mode === "main" && !isLoading) return hideSplashWhenDue();
  }, [mode, isLoading]);

  if (mode === "preferences") {
    return (
      <CloudSyncContext.Provider value={cloud}>
        <WorkspaceMembershipContext.Provider value={membership}>
          <SettingsWindow />
        </WorkspaceMembershipContext.Provider>
      </CloudSyncContext.Provider>
    );
  }
  return (
    <CloudSyncContext.Provider value={cloud}>
      <WorkspaceMembershipContext.Provider value={membership}>
        <DriveLibraryContext.Provider value={library}>
          <CatalogueBrowserContext.Provider value={browser}>
            <LocalCatalogueSearchContext.Provider value={search}>
              {isLoading ? <StartupScreen /> : <Frame />}
              {!isLoading && tour.isVisible && <OnboardingTour tour={tour} />}
              <SoftwareUpdateDialog update={update} />
            </LocalCatalogueSearchContext.Provider>
          </CatalogueBrowserContext.Provider>
        </DriveLibraryContext.Provider>
      </WorkspaceMembershipContext.Provider>
    </CloudSyncContext.Provider>
  );
}

function SettingsWindow() {
  const noSearchBox = useRef<HTMLInputElement>(null);
  useShortcuts(noSearchBox);
  return <SettingsView presentation="window" />;
}
