// The local sign-in's account button: who is signed in, and signing out.
import { useState } from "react";

export function LocalAccountButton({
  userId,
  onSignOut,
}: {
  userId: string;
  onSignOut: () => void;
}) {
  const [isOpen, setOpen] = useState(false);
  return (
    <div className="local-account">
      <button
        type="button"
        aria-label={`Account ${userId}`}
        aria-expanded={isOpen}
        onClick={() => setOpen(!isOpen)}
      >
        {userId}
      </button>
      {isOpen && (
        <div role="menu" aria-label="Account">
          <button type="button" role="menuitem" onClick={onSignOut}>
            Sign out
          </button>
        </div>
      )}
    </div>
  );
}
