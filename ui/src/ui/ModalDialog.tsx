// The shell every confirmation and edit dialog shares: a dimmed backdrop and one labelled modal
// panel that keeps the keyboard while it is open (useModalDialog). A form panel submits on Enter.
import type { FormEvent, ReactNode, RefObject } from "react";
import { useModalDialog } from "./useModalDialog";

export function ModalDialog({
  label,
  role = "dialog",
  className,
  onSubmit,
  onCancel,
  busy = false,
  onBackdropClick,
  children,
}: {
  label: string;
  role?: "dialog" | "alertdialog";
  className?: string;
  /** Makes the panel a form. */
  onSubmit?: () => void;
  /** What Escape does: the dialog's Cancel. */
  onCancel: () => void;
  /** While set, Escape does nothing. */
  busy?: boolean;
  onBackdropClick?: () => void;
  children: ReactNode;
}) {
  const { ref, ...dialog } = useModalDialog({ label, role, onCancel, busy });
  const panel = {
    ...dialog,
    className: className ? `modal-dialog ${className}` : "modal-dialog",
    onClick: onBackdropClick
      ? (event: { stopPropagation(): void }) => event.stopPropagation()
      : undefined,
  } as const;
  return (
    <div className="modal-backdrop" onClick={onBackdropClick}>
      {onSubmit ? (
        <form
          {...panel}
          ref={ref as RefObject<HTMLFormElement>}
          onSubmit={(event: FormEvent) => {
            event.preventDefault();
            onSubmit();
          }}
        >
          {children}
        </form>
      ) : (
        <section {...panel} ref={ref}>
          {children}
        </section>
      )}
    </div>
  );
}
