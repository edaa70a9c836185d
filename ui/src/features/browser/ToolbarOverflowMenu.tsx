// The toolbar's "More" button and the actions that did not fit in its row. A press on any of
// them closes the menu; so do a press outside it and Escape.
import { useCallback, useState, type ReactNode, type RefObject } from "react";
import { useDismiss } from "../../ui/useDismiss";

export function ToolbarOverflowMenu({
  holder,
  children,
}: {
  /** The menu's box, which the toolbar measures. */
  holder: RefObject<HTMLDivElement | null>;
  children: ReactNode;
}) {
  const [isOpen, setOpen] = useState(false);
  const close = useCallback(() => setOpen(false), []);
  useDismiss(isOpen, holder, close);
  return (
    <div className="toolbar-overflow" ref={holder}>
      <button
        type="button"
        title="More actions"
        aria-haspopup="true"
        aria-expanded={isOpen}
        onClick={() => setOpen(!isOpen)}
      >
        More
      </button>
      {isOpen && (
        <div
          className="toolbar-overflow-popover"
          role="group"
          aria-label="More actions"
          onClick={close}
        >
          {children}
        </div>
      )}
    </div>
  );
}
