// Asked from the browser's cloud button when nobody is signed in.
import { CLOUD_SIGN_IN_DIALOG } from "./syncMessages";

export function CloudSignInDialog({
  onClose,
  onSignIn,
}: {
  onClose: () => void;
  onSignIn: () => void;
}) {
  return (
    <div className="duplicate-trash-backdrop" onClick={onClose}>
      <section
        className="duplicate-trash-dialog"
        role="dialog"
        aria-modal="true"
        aria-label={CLOUD_SIGN_IN_DIALOG.label}
        onClick={(event) => event.stopPropagation()}
      >
        <h2>{CLOUD_SIGN_IN_DIALOG.title}</h2>
        <p>{CLOUD_SIGN_IN_DIALOG.text}</p>
        <footer>
          <button type="button" onClick={onClose}>
            {CLOUD_SIGN_IN_DIALOG.dismiss}
          </button>
          <button
            type="button"
            onClick={() => {
              onClose();
              onSignIn();
            }}
          >
            {CLOUD_SIGN_IN_DIALOG.signIn}
          </button>
        </footer>
      </section>
    </div>
  );
}
