// What the browser asks of the drive library, handed in by the frame that composes both: the
// browser stands below the library and never imports it.
import type { CatalogueScanSession } from "../../native/records";
import type { DriveDetailField } from "../../state/driveLibraryState";

export interface BrowserLibraryActions {
  cancelActiveScan(): Promise<void>;
  openDriveDetails(session: CatalogueScanSession, field?: DriveDetailField): void;
  requestDeleteDrive(session: CatalogueScanSession): void;
}
