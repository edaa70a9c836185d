// A catalogue entry for the previews' tests: the extension from the name, the rest empty.
import type { CatalogueEntry } from "../../native/records";

export function testEntry(
  relativePath: string,
  fields: Partial<CatalogueEntry> = {},
): CatalogueEntry {
  const fileName = relativePath.split("/").pop()!;
  const dot = fileName.lastIndexOf(".");
  return {
    fileName,
    relativePath,
    extension: dot <= 0 ? null : fileName.slice(dot + 1),
    sizeBytes: 1,
    modifiedAt: null,
    isDirectory: false,
    photoExif: null,
    thumbnailR2Key: null,
    thumbnailContentType: null,
    thumbnailSize: null,
    childCount: 0,
    ...fields,
  };
}
