import { useWindowState } from "../../state/windowState";
import { useDriveLibraryActions } from "../library/useDriveLibrary";
import { meterCapacityForPath } from "../scan/meter";
import { ScanProgressMeter } from "../scan/ScanProgressMeter";

// Not modal: the status bar's and the cards' Stop buttons stay within reach beside its own.
export function DuplicateRescanDialog({ rootPath }: { rootPath: string }) {
  const { state } = useWindowState();
  const { cancelActiveScan } = useDriveLibraryActions();
  return (
    <section className="duplicate-rescan-dialog" role="dialog" aria-label="Duplicate cleanup">
      <p className="duplicate-rescan-label">Duplicate cleanup</p>
      <h2>Rescanning this drive</h2>
      <p>
        Updating the catalogue and duplicate list. You will return to this Duplicates view when it
        finishes.
      </p>
      <ScanProgressMeter
        capacity={meterCapacityForPath(rootPath, state.mountedDrives)}
        progress={state.scanProgress}
        startedAt={state.scanStartedAt}
        onCancel={() => void cancelActiveScan()}
      />
    </section>
  );
}
