import { ModalDialog } from "../../ui/ModalDialog";
import { DEFAULT_BUTTON } from "../../ui/useModalDialog";
import { driveDisplayName } from "../../state/paths";
import { useWindowState } from "../../state/windowState";
import { deleteDialogText } from "./deleteDriveScans";
import { useDriveLibraryActions } from "./useDriveLibrary";

export function DeleteDriveDialog() {
  const { state } = useWindowState();
  const { cancelDeleteDrive, confirmDeleteDrive } = useDriveLibraryActions();
  const request = state.library.deleteRequest;
  if (!request) return null;
  const text = deleteDialogText(request.session, driveDisplayName(request.session));
  return (
    <ModalDialog label="Delete logged drive" onCancel={cancelDeleteDrive} busy={request.busy}>
      <h2>{text.title}</h2>
      <p>{text.body}</p>
      <p>{text.again}</p>
      <div className="modal-actions">
        <button type="button" onClick={cancelDeleteDrive} {...DEFAULT_BUTTON}>
          Cancel
        </button>
        <button
          type="button"
          className="is-destructive"
          disabled={request.busy}
          onClick={() => void confirmDeleteDrive()}
        >
          {request.busy ? "Deleting..." : text.confirm}
        </button>
      </div>
    </ModalDialog>
  );
}
