// The main window's folder pictures: one loader and the shared maps for the window's life,
// fed by the browser's rendered children on every render.
import { useEffect, useRef, useSyncExternalStore } from "react";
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
