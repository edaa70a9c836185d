// Whether a scan's drive has a value for one of its detail fields: the library's field dialog
// and the browser's inspector say "Add" or "Edit" by it.
import type { CatalogueScanSession } from "../../native/records";
import type { DriveDetailField } from "../../state/driveLibraryState";

export function isDriveFieldEmpty(field: DriveDetailField, session: CatalogueScanSession) {
  return field === "tags" ? session.tags.length === 0 : !session[field]?.trim();
}
