// The main window's folder pictures: one loader and the shared maps for the window's life,
// fed by the browser's rendered children on every render.
import { useEffect, useSyncExternalStore } from "react";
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

export function useFolderThumbnailLoader(view: FolderThumbnailView) {
  useEffect(() => folderThumbnails.update(view));
  useEffect(() => () => folderThumbnails.stop(), []);
  return folderThumbnails;
}

/** The window's maps, re-rendering the caller whenever they change. */
export function useThumbnailMaps(): ThumbnailMaps {
  useSyncExternalStore(thumbnailMaps.subscribe, thumbnailMaps.version);
  return thumbnailMaps;
}

/** The rendered children's pictures, loaded as they come into the window, and the cloud note. */
export function useFolderPictures(
  summary: CatalogueScanSummary | null,
  rendered: readonly FileTreeNode[],
  folderPath: string,
) {
  const { state } = useWindowState();
  const job = state.thumbnailJob;
  useFolderThumbnailLoader({
    summary,
    jobScanId: job.activeScanId,
    jobPhase: job.activeScanId === null ? null : (job.progress?.phase ?? null),
    entries: rendered.flatMap((node) =>
      !node.isDirectory && node.entry && isPreviewableEntry(node.entry) ? [node.entry] : [],
    ),
    folderPath,
    isConnected: summary
      ? isScanPathConnected(summary.session.rootPath, state.mountedDrives)
      : false,
    gatewayBaseUrl: hostedSettings.gatewayBaseUrl,
  });
  const maps = useThumbnailMaps();
  const scanId = summary?.session.id ?? null;
  const pictureOf = (node: FileTreeNode): NodePicture => {
    if (node.isDirectory || !node.entry || scanId === null) return { picture: null, cloud: null };
    return {
      picture: maps.localThumbnailUrls.get(thumbnailKey(scanId, node.path)) ?? null,
      cloud: cloudPreviewState(maps, scanId, node.entry),
    };
  };
  const cloudCounts =
    scanId === null
      ? { uncached: 0, failed: 0 }
      : cloudPreviewCounts(
          maps,
          scanId,
          rendered.map((node) => (node.isDirectory ? null : node.entry)),
        );
  return { pictureOf, cloudCounts };
}
