// The main window's media preview, linked to its browser for the open scan and the inspector.
import { useSyncExternalStore } from "react";
import { getLocalThumbnail } from "../../native/commands";
import type { CatalogueScanSummary } from "../../native/records";
import { createMediaPreview, type MediaPreviewState } from "./mediaPreview";
import { thumbnailMaps } from "./thumbnailMaps";

interface BrowserLink {
  openSummary(): CatalogueScanSummary | null;
  openInspector(): void;
}
let browserLink: BrowserLink | null = null;

export const mediaPreview = createMediaPreview(thumbnailMaps, {
  getLocalThumbnail,
  openSummary: () => browserLink?.openSummary() ?? null,
  openInspector: () => browserLink?.openInspector(),
});

export function linkMediaPreviewToBrowser(link: BrowserLink) {
  browserLink = link;
}

export function useMediaPreview(): MediaPreviewState {
  return useSyncExternalStore(mediaPreview.subscribe, mediaPreview.getState);
}
