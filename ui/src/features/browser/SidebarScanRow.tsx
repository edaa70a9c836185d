import type { CatalogueScanSession } from "../../native/records";
import { driveDisplayName } from "../../state/paths";
import { ROOT_PATH } from "./catalogueResult";
import { SidebarFolderTree } from "./SidebarFolderTree";
import { useWindowState } from "../../state/windowState";
import { useBrowserActions, useBrowserState } from "./useCatalogueBrowser";

/** A saved scan in the sidebar; the open one carries its folder tree. */
export function SidebarScanRow({ session }: { session: CatalogueScanSession }) {
  const state = useBrowserState();
  const browser = useBrowserActions();
  const deleting = useWindowState().state.library.deletingScanIds.has(session.id);
  const isOpen = state.activeScanSummary?.session.id === session.id;
  const isExpanded = isOpen && state.expandedFolderPaths.has(ROOT_PATH);
  const activate = () => {
    if (isExpanded) browser.returnToAllDrives();
    else if (isOpen) void browser.toggleFolderExpansion(ROOT_PATH);
    else void browser.openSavedScan(session);
  };
  return (
    <li>
      <button
        type="button"
        className={isOpen ? "sidebar-item is-active" : "sidebar-item"}
        aria-current={isOpen ? "true" : undefined}
        disabled={deleting}
        onClick={activate}
      >
        <span className="sidebar-item-name" dir="auto" title={driveDisplayName(session)}>
          {driveDisplayName(session)}
        </span>
        {deleting && <span className="sidebar-item-note"> Deleting…</span>}
      </button>
      {isExpanded && <SidebarFolderTree />}
    </li>
  );
}
