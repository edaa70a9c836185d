// The main window's folder pictures: one loader and the shared maps for the window's life,
// fed by the browser's rendered children on every render.
import { useCallback, useEffect, useMemo, useRef, useSyncExternalStore } from "react";
import {
  cacheCloudThumbnail,
  getLocalDisplayThumbnails,
  getLocalThumbnails,
  getOrGenerateLocalThumbnail,
  repairLocalDisplayThumbnails,
} from "../../native/commands";
import type { CatalogueScanSummary } from "../../native/records";
import { hostedSettings } from "../../state/hostedSettings";
import { isScanPathConnected } from "../../state/paths";
import { useWindowState } from "../../state/windowState";
import type { NodePicture } from "../browser/FolderListView";
import type { FileTreeNode } from "../browser/fileTree";
import { cloudPreviewCounts, cloudPreviewState } from "./cloudPreviews";
import { createFolderThumbnailLoader, type FolderThumbnailView } from "./folderThumbnailLoader";
import { isPreviewableEntry } from "./previewable";
import { thumbnailKey, thumbnailMaps, type ThumbnailMaps } from "./thumbnailMaps";
import { downloadWorkspaceThumbnails } from "./workspaceThumbnails";

export const folderThumbnails = createFolderThumbnailLoader(thumbnailMaps, {
  getLocalDisplayThumbnails,
  getLocalThumbnails,
  repairLocalDisplayThumbnails,
  getOrGenerateLocalThumbnail,
  downloadWorkspaceThumbnails: (scanId, entries, gatewayBaseUrl) =>
    downloadWorkspaceThumbnails(scanId, entries, gatewayBaseUrl, cacheCloudThumbnail),
});

// The pictures are asked for once the rows are painted (the next frame, then a task after it),
// so the look-ups never delay the rows that show them; the loader gets the view as it is then.
export function useFolderThumbnailLoader(view: FolderThumbnailView) {
  const latest = useRef(view);
  latest.current = view;
  const pending = useRef<{ frame: number; timer: ReturnType<typeof setTimeout> | null } | null>(
    null,
  );
  useEffect(() => {
    if (pending.current) return;
    const next: { frame: number; timer: ReturnType<typeof setTimeout> | null } = {
      frame: 0,
      timer: null,
    };
    next.frame = requestAnimationFrame(() => {
      next.timer = setTimeout(() => {
        pending.current = null;
        folderThumbnails.update(latest.current);
      }, 0);
    });
    pending.current = next;
  });
  useEffect(
    () => () => {
      const waiting = pending.current;
      if (waiting) {
        cancelAnimationFrame(waiting.frame);
        if (waiting.timer !== null) clearTimeout(waiting.timer);
        pending.current = null;
      }
      folderThumbnails.stop();
    },
    [],
  );
  return folderThumbnails;
}

/** The window's maps, re-rendering the caller whenever they change. */
export function useThumbnailMaps(): ThumbnailMaps {
  useSyncExternalStore(thumbnailMaps.subscribe, thumbnailMaps.version);
  return thumbnailMaps;
}

const NO_PICTURE: NodePicture = { picture: null, cloud: null };

/** The rendered children's pictures, loaded as they come into the window, and the cloud note. */
export function useFolderPictures(
  summary: CatalogueScanSummary | null,
  rendered: readonly FileTreeNode[],
  folderPath: string,
) {
  const { state } = useWindowState();
  const job = state.thumbnailJob;
  const entries = useMemo(
    () =>
      rendered.flatMap((node) =>
        !node.isDirectory && node.entry && isPreviewableEntry(node.entry) ? [node.entry] : [],
      ),
    [rendered],
  );
  useFolderThumbnailLoader({
    summary,
    jobScanId: job.activeScanId,
    jobPhase: job.activeScanId === null ? null : (job.progress?.phase ?? null),
    entries,
    folderPath,
    isConnected: summary
      ? isScanPathConnected(summary.session.rootPath, state.mountedDrives)
      : false,
    gatewayBaseUrl: hostedSettings.gatewayBaseUrl,
  });
  const maps = useThumbnailMaps();
  const version = maps.version();
  const scanId = summary?.session.id ?? null;
  // New only when the maps or the scan change: the views redraw just the rows whose picture did.
  const pictureOf = useCallback(
    (node: FileTreeNode): NodePicture => {
      if (node.isDirectory || !node.entry || scanId === null) return NO_PICTURE;
      return {
        picture: maps.localThumbnailUrls.get(thumbnailKey(scanId, node.path)) ?? null,
        cloud: cloudPreviewState(maps, scanId, node.entry),
      };
    },
    // The maps change in place: their version says when.
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the maps' version
    [maps, scanId, version],
  );
  const cloudCounts = useMemo(
    () =>
      scanId === null
        ? { uncached: 0, failed: 0 }
        : cloudPreviewCounts(
            maps,
            scanId,
            rendered.map((node) => (node.isDirectory ? null : node.entry)),
          ),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the maps' version, as above
    [maps, scanId, rendered, version],
  );
  return { pictureOf, cloudCounts };
}
