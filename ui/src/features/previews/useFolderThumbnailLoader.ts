// The main window's folder pictures: one loader and the shared maps for the window's life,
// fed by the browser's view on every render.
import { useEffect, useSyncExternalStore } from "react";
import {
  cacheCloudThumbnail,
  getLocalDisplayThumbnails,
  getLocalThumbnails,
  getOrGenerateLocalThumbnail,
  repairLocalDisplayThumbnails,
} from "../../native/commands";
import { createFolderThumbnailLoader, type FolderThumbnailView } from "./folderThumbnailLoader";
import { thumbnailMaps, type ThumbnailMaps } from "./thumbnailMaps";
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
