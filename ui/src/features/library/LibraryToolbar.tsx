import { useWindowState } from "../../state/windowState";
import { SortMenu } from "./SortMenu";
import { useDriveLibraryActions } from "./useDriveLibrary";

export function LibraryToolbar() {
  const { state } = useWindowState();
  const { openScanSetup, toggleShowLocalScans } = useDriveLibraryActions();
  return (
    <div className="library-toolbar">
      <SortMenu
        buttonText="Sort"
        checkItem={{
          label: "Show local scans",
          checked: state.library.showLocalScans,
          onToggle: toggleShowLocalScans,
        }}
      />
      <button type="button" className="add-drive-button" onClick={openScanSetup}>
        Add drive
      </button>
    </div>
  );
}
