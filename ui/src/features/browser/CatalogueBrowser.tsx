// The opened scan in the main panel: the toolbar, the opened folder's children in one of three
// views (only the first render-limit of them drawn), and the inspector beside them.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef } from "react";
import "./browser.css";
import "../previews/previews.css";
import { CloudPreviewNote } from "../previews/CloudPreviewNote";
import { useFolderPictures } from "./useFolderPictures";
import { mediaPreview, useMediaPreview } from "../previews/useMediaPreview";
import { openedFolderNode, type BrowserState } from "./catalogueBrowser";
import { BrowserInspector } from "./BrowserInspector";
import { BrowserToolbar } from "./BrowserToolbar";
import type { FileTreeNode } from "./fileTree";
import { FolderIconView } from "./FolderIconView";
import { FolderLargeListView } from "./FolderLargeListView";
import { FolderListView } from "./FolderListView";
import type { BrowserDuplicateSlots } from "./duplicateSlots";
import type { BrowserLibraryActions } from "./libraryActions";
import { logPerf } from "../../ui/perf";
import { RenderEndMarker } from "./RenderEndMarker";
import { useBrowserActions, useBrowserState } from "./useCatalogueBrowser";
import { moveBrowserSelection, useBrowserKeys } from "./useBrowserKeys";

const SLOW_RENDER_MS = 80;
const NO_CHILDREN: FileTreeNode[] = [];
const SLOW_RENDER_REPEAT_MS = 2000;

export function CatalogueBrowser({
  library,
  duplicates,
}: {
  library: BrowserLibraryActions;
  duplicates: BrowserDuplicateSlots;
}) {
  const state = useBrowserState();
  const browser = useBrowserActions();
  const summary = state.activeScanSummary;
  const folder = openedFolderNode(state);
  const children = folder?.children ?? NO_CHILDREN;
  // The same array while the folder and the limit stay, so the views and rows skip a redraw.
  const rendered = useMemo(
    () => children.slice(0, state.renderLimit),
    [children, state.renderLimit],
  );
  const isBrowsing = state.mainPanelTab === "browse" && folder !== null;
  const renderStartedAt = performance.now();
  const { pictureOf, cloudCounts } = useFolderPictures(summary, rendered, state.openedFolderPath);
  const preview = useMediaPreview();

  const openFolder = useCallback((path: string) => void browser.navigateToFolder(path), [browser]);
  const select = useCallback((node: FileTreeNode) => browser.selectBrowserNode(node), [browser]);
  useBrowserKeys(isBrowsing, rendered, state.selectedFolderPath, select);
  useFolderPaintTiming(state, rendered.length, renderStartedAt);

  const scrollRequest = state.scrollRequest;
  useEffect(() => {
    if (!scrollRequest) return;
    document
      .querySelector(`[data-browser-row][data-path="${CSS.escape(scrollRequest.path)}"]`)
      ?.scrollIntoView({ block: "nearest" });
  }, [scrollRequest]);

  if (!summary) return null;
  const selectedChild = children.find((child) => child.path === state.selectedFolderPath);
  const selectedFile = selectedChild && !selectedChild.isDirectory ? selectedChild : null;
  const viewProps = {
    nodes: rendered,
    pictureOf,
    selectedPath: state.selectedFolderPath,
    onOpenFolder: openFolder,
    onSelect: select,
  };
  // The duplicates tab has no inspector and takes its column too.
  const showInspector = state.isInspectorOpen && state.mainPanelTab === "browse";
  return (
    <div className={showInspector ? "catalogue-browser has-inspector" : "catalogue-browser"}>
      {/* Above the inspector too: the row keeps the window's width for its actions. */}
      <BrowserToolbar state={state} duplicates={duplicates} library={library} />
      <div className="browser-main">
        {state.mainPanelTab === "duplicates" ? (
          duplicates.tab(summary, state.duplicateGroups)
        ) : !folder ? (
          <p className="browser-empty">No entries in this drive.</p>
        ) : children.length === 0 ? (
          <p className="browser-empty">No entries in this folder.</p>
        ) : (
          <div
            className="browser-folder"
            onKeyDown={(event) => {
              if (event.defaultPrevented) return;
              if (moveBrowserSelection(event.key, rendered, state.selectedFolderPath, select)) {
                event.preventDefault();
              }
            }}
          >
            <CloudPreviewNote {...cloudCounts} />
            {state.folderViewMode === "list" ? (
              <FolderListView {...viewProps} />
            ) : state.folderViewMode === "largeList" ? (
              <FolderLargeListView {...viewProps} />
            ) : (
              <FolderIconView {...viewProps} />
            )}
            {rendered.length < children.length && (
              <RenderEndMarker
                key={state.renderLimit}
                onNear={() => browser.growRenderLimit(children.length)}
              />
            )}
          </div>
        )}
      </div>
      {showInspector && (
        <BrowserInspector
          summary={summary}
          result={state.result}
          selectedFile={selectedFile}
          preview={preview}
          onPreviewImageLoad={mediaPreview.handlePreviewImageLoad}
          onClose={() => browser.setInspectorOpen(false)}
          library={library}
        />
      )}
      {duplicates.rescanDialog(summary.session.rootPath)}
    </div>
  );
}

// "Open folder to browser paint" once per opened folder; a slow render at most every 2 s for
// the same scan, folder, view and child count.
function useFolderPaintTiming(state: BrowserState, childCount: number, renderStartedAt: number) {
  const browser = useBrowserActions();
  const lastSlow = useRef(new Map<string, number>());
  const path = state.openedFolderPath;
  const scanId = state.activeScanSummary?.session.id;
  useEffect(() => {
    const startedAt = browser.takeFolderOpenStart();
    if (startedAt === null) return;
    const frame = requestAnimationFrame(() =>
      logPerf("Open folder to browser paint", startedAt, path),
    );
    return () => cancelAnimationFrame(frame);
  }, [browser, path, scanId]);
  useLayoutEffect(() => {
    const elapsed = performance.now() - renderStartedAt;
    if (elapsed < SLOW_RENDER_MS) return;
    const key = [scanId, path, state.folderViewMode, childCount].join("\0");
    const now = performance.now();
    if (now - (lastSlow.current.get(key) ?? -Infinity) < SLOW_RENDER_REPEAT_MS) return;
    lastSlow.current.set(key, now);
    logPerf("Render folder browser", renderStartedAt, `${childCount} rows`);
  });
}
