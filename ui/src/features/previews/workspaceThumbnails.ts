// Thumbnails kept in the workspace: fetched from the product's web host by their r2Key and
// handed to the native cache, which answers the picture. Every entry of a call is fetched at
// once; a failure marks only its own entry.
import type { CatalogueEntry, ScanThumbnail } from "../../native/records";

const DEFAULT_CONTENT_TYPE = "image/jpeg";
// Spreading a whole large array into fromCharCode overflows the engine's argument stack.
const BASE64_CHUNK_BYTES = 0x8000;

export interface CacheCloudThumbnail {
  (args: {
    scanId: string;
    relativePath: string;
    r2Key: string;
    contentType: string;
    dataBase64: string;
  }): Promise<ScanThumbnail | null>;
}

export interface WorkspaceDownloads {
  loaded: [relativePath: string, thumbnail: ScanThumbnail][];
  failed: string[];
}

/** The web host's address of a thumbnail: each key segment encoded, its "/" kept. */
export function workspaceThumbnailUrl(gatewayBaseUrl: string, r2Key: string): string {
  return `${gatewayBaseUrl}/${r2Key.split("/").map(encodeURIComponent).join("/")}`;
}

export function bytesToBase64(bytes: Uint8Array): string {
  let binary = "";
  for (let start = 0; start < bytes.length; start += BASE64_CHUNK_BYTES) {
    binary += String.fromCharCode(...bytes.subarray(start, start + BASE64_CHUNK_BYTES));
  }
  return btoa(binary);
}

export async function downloadWorkspaceThumbnails(
  scanId: string,
  entries: readonly CatalogueEntry[],
  gatewayBaseUrl: string,
  cacheCloudThumbnail: CacheCloudThumbnail,
  fetchThumbnail: typeof fetch = fetch,
): Promise<WorkspaceDownloads> {
  const downloads: WorkspaceDownloads = { loaded: [], failed: [] };
  if (!gatewayBaseUrl) return downloads;
  await Promise.all(
    entries.map(async (entry) => {
      const r2Key = entry.thumbnailR2Key;
      if (!r2Key) return;
      try {
        const response = await fetchThumbnail(workspaceThumbnailUrl(gatewayBaseUrl, r2Key));
        if (!response.ok) {
          downloads.failed.push(entry.relativePath);
          return;
        }
        const bytes = new Uint8Array(await response.arrayBuffer());
        const thumbnail = await cacheCloudThumbnail({
          scanId,
          relativePath: entry.relativePath,
          r2Key,
          contentType:
            response.headers.get("content-type") ||
            entry.thumbnailContentType ||
            DEFAULT_CONTENT_TYPE,
          dataBase64: bytesToBase64(bytes),
        });
        if (thumbnail) downloads.loaded.push([entry.relativePath, thumbnail]);
        else downloads.failed.push(entry.relativePath);
      } catch (error) {
        console.warn("Could not load workspace cloud thumbnail", error);
        downloads.failed.push(entry.relativePath);
      }
    }),
  );
  return downloads;
}
