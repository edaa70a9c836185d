// Asked from the browser's cloud button when nobody is signed in.
import { ModalDialog } from "../../ui/ModalDialog";
import { DEFAULT_BUTTON } from "../../ui/useModalDialog";
import { CLOUD_SIGN_IN_DIALOG } from "./syncMessages";

export function CloudSignInDialog({
  onClose,
  onSignIn,
}: {
  onClose: () => void;
  onSignIn: () => void;
}) {
  return (
    <ModalDialog label={CLOUD_SIGN_IN_DIALOG.label} onCancel={onClose} onBackdropClick={onClose}>
      <h2>{CLOUD_SIGN_IN_DIALOG.title}</h2>
      <p>{CLOUD_SIGN_IN_DIALOG.text}</p>
      <div className="modal-actions">
        <button type="button" onClick={onClose}>
          {CLOUD_SIGN_IN_DIALOG.dismiss}
        </button>
        <button
          type="button"
          {...DEFAULT_BUTTON}
          onClick={() => {
            onClose();
            onSignIn();
          }}
        >
          {CLOUD_SIGN_IN_DIALOG.signIn}
        </button>
      </div>
    </ModalDialog>
  );
}
