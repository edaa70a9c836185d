import { ModalDialog } from "../../ui/ModalDialog";
import { DEFAULT_BUTTON } from "../../ui/useModalDialog";
import { CLEAR_HISTORY_NOTE } from "./settingsTexts";

// One press of "Clear Local Scan History" would erase every scan, mark and drive detail: it asks
// first.
export function ClearHistoryDialog({
  onCancel,
  onConfirm,
}: {
  onCancel: () => void;
  onConfirm: () => void;
}) {
  return (
    <ModalDialog role="alertdialog" label="Clear local scan history?" onCancel={onCancel}>
      <h2>Clear local scan history?</h2>
      <p>{CLEAR_HISTORY_NOTE}</p>
      <div className="modal-actions">
        <button type="button" onClick={onCancel} {...DEFAULT_BUTTON}>
          Cancel
        </button>
        <button type="button" className="is-destructive" onClick={onConfirm}>
          Clear History
        </button>
      </div>
    </ModalDialog>
  );
}
