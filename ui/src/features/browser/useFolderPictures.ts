// The browser's rendered children with their pictures: the folder loader fed on every render,
// and each node's picture and cloud note read from the window's maps.
import { useCallback, useMemo } from "react";
import type { CatalogueScanSummary } from "../../native/records";
import { hostedSettings } from "../../state/hostedSettings";
import { isScanPathConnected } from "../../state/paths";
import { useWindowState } from "../../state/windowState";
import { cloudPreviewCounts, cloudPreviewState } from "../previews/cloudPreviews";
import { isPreviewableEntry } from "../previews/previewable";
import { thumbnailKey } from "../previews/thumbnailMaps";
import { useFolderThumbnailLoader, useThumbnailMaps } from "../previews/useFolderThumbnailLoader";
import type { FileTreeNode } from "./fileTree";
import type { NodePicture } from "./FolderListView";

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
