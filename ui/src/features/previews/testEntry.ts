// A catalogue entry for the previews' tests: a one-byte file unless told otherwise.
import type { CatalogueEntry } from "../../native/records";
import { catalogueEntry } from "../../native/testRecords";

export function testEntry(
  relativePath: string,
  fields: Partial<CatalogueEntry> = {},
): CatalogueEntry {
  return catalogueEntry(relativePath, { sizeBytes: 1, ...fields });
}
