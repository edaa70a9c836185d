// The local sign-in's dialog: a user id stands in for the provider's sign-in form.
import { useState } from "react";
import { commandErrorText } from "../../native/bridge";
import { ModalDialog } from "../../ui/ModalDialog";

export function LocalSignInDialog({
  onSignIn,
  onClose,
}: {
  onSignIn: (userId: string) => Promise<void>;
  onClose: () => void;
}) {
  const [userId, setUserId] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [isBusy, setBusy] = useState(false);
  const submit = async () => {
    setBusy(true);
    setError(null);
    try {
      await onSignIn(userId.trim());
    } catch (failure) {
      setError(commandErrorText(failure, "Could not sign in."));
      setBusy(false);
    }
  };
  return (
    <ModalDialog
      label="Sign in to Tolvane"
      onSubmit={() => void submit()}
      onCancel={onClose}
      busy={isBusy}
    >
      <h2>Sign in to Tolvane</h2>
      <label>
        User id
        <input value={userId} onChange={(event) => setUserId(event.target.value)} />
      </label>
      {error && <p role="alert">{error}</p>}
      <div className="modal-actions">
        <button type="button" onClick={onClose}>
          Cancel
        </button>
        <button type="submit" disabled={isBusy || userId.trim() === ""}>
          Sign In
        </button>
      </div>
    </ModalDialog>
  );
}
