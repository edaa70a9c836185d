// The shell every confirmation and edit dialog shares: a dimmed backdrop and one labelled modal
// panel. A form panel submits on Enter.
import type { FormEvent, ReactNode } from "react";

export function ModalDialog({
  label,
  role = "dialog",
  className,
  onSubmit,
  onBackdropClick,
  children,
}: {
  label: string;
  role?: "dialog" | "alertdialog";
  className?: string;
  /** Makes the panel a form. */
  onSubmit?: () => void;
  onBackdropClick?: () => void;
  children: ReactNode;
}) {
  const panel = {
    className: className ? `modal-dialog ${className}` : "modal-dialog",
    role,
    "aria-modal": true,
    "aria-label": label,
    onClick: onBackdropClick
      ? (event: { stopPropagation(): void }) => event.stopPropagation()
      : undefined,
  } as const;
  return (
    <div className="modal-backdrop" onClick={onBackdropClick}>
      {onSubmit ? (
        <form
          {...panel}
          onSubmit={(event: FormEvent) => {
            event.preventDefault();
            onSubmit();
          }}
        >
          {children}
        </form>
      ) : (
        <section {...panel}>{children}</section>
      )}
    </div>
  );
}
