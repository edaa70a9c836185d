// The main window's view, also the body of the Settings window: the window-wide effects run in
// both, the splash and the frame only in the main window.
import { useEffect, useRef } from "react";
import { useMenuActions } from "../../native/menuActions";
import { useStoredSettings } from "../../state/useStoredSettings";
import { useWindowState } from "../../state/windowState";
import type { WindowMode } from "../../windowMode";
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
  const library = useDriveLibrary(mode === "main");
  const search = useLocalCatalogueSearch();
  const browser = useCatalogueBrowser(search);
  useStartup(library);
  useNativeMenuState(mode);
  const update = useSoftwareUpdate(mode, state.isInitialLoading);
  const { checkForUpdates } = update;
  useMenuActions(mode, setMessage, () => void checkForUpdates(true));
  // Marked seen at the first render, even under the start-up screen or in a hidden window.
  const tour = useOnboardingTour(mode === "main");

  const isLoading = state.isInitialLoading;
  useEffect(() => {
    if (mode === "main" && !isLoading) return hideSplashWhenDue();
  }, [mode, isLoading]);

  if (mode === "preferences") return <SettingsWindow />;
  return (
    <DriveLibraryContext.Provider value={library}>
      <CatalogueBrowserContext.Provider value={browser}>
        <LocalCatalogueSearchContext.Provider value={search}>
          {isLoading ? <StartupScreen /> : <Frame />}
          {!isLoading && tour.isVisible && <OnboardingTour tour={tour} />}
          <SoftwareUpdateDialog update={update} />
        </LocalCatalogueSearchContext.Provider>
      </CatalogueBrowserContext.Provider>
    </DriveLibraryContext.Provider>
  );
}

function SettingsWindow() {
  const noSearchBox = useRef<HTMLInputElement>(null);
  useShortcuts(noSearchBox);
  return <SettingsView presentation="window" />;
}
