import { SortMenu } from "./SortMenu";
import { useDriveLibraryActions } from "./useDriveLibrary";

export function LibraryToolbar() {
  const { openScanSetup } = useDriveLibraryActions();
  return (
    <div className="library-toolbar">
      <SortMenu />
      <button type="button" className="add-drive-button" onClick={openScanSetup}>
        Add drive
      </button>
    </div>
  );
}
