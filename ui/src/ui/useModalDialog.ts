// Keeps the keyboard with the topmost open dialog. When one opens, focus moves to its first field,
// else its default button (marked DEFAULT_BUTTON), else its first control; when it closes, focus
// goes back to the control that had it before. Tab and Shift+Tab cycle inside it, and Escape
// cancels it unless it is busy (a deletion or a save that is under way cannot be taken back).
import { useEffect, useRef, useState, type RefObject } from "react";

/** The attribute that marks a dialog's default button. */
export const DEFAULT_BUTTON = { "data-dialog-default": "" } as const;

const CONTROLS = "a[href], button, input, select, textarea, [tabindex]:not([tabindex='-1'])";
const FIELDS = "input, select, textarea";

interface OpenDialog {
  panel: RefObject<HTMLElement | null>;
  latest: { current: { onCancel: () => void; busy: boolean } };
}

// Open dialogs, the last opened on top: a dialog opened over another takes the keys first.
const openDialogs: OpenDialog[] = [];

function controlsOf(panel: HTMLElement): HTMLElement[] {
  return [...panel.querySelectorAll<HTMLElement>(CONTROLS)].filter(
    (element) =>
      !(element as HTMLButtonElement).disabled &&
      element.tabIndex >= 0 &&
      element.getClientRects().length > 0,
  );
}

function firstFocus(panel: HTMLElement): HTMLElement {
  const controls = controlsOf(panel);
  return (
    controls.find((element) => element.matches(FIELDS)) ??
    controls.find((element) => element.hasAttribute("data-dialog-default")) ??
    controls[0] ??
    panel
  );
}

// GTK names Shift+Tab ISO_Left_Tab, which reaches the page as key "Unidentified": the key's
// place tells it.
const isTab = (event: KeyboardEvent) => event.key === "Tab" || event.code === "Tab";

function onKeyDown(event: KeyboardEvent) {
  const top = openDialogs[openDialogs.length - 1];
  const panel = top?.panel.current;
  if (!top || !panel || event.isComposing) return;
  if (event.key === "Escape") {
    event.preventDefault();
    event.stopPropagation();
    if (!top.latest.current.busy) top.latest.current.onCancel();
  } else if (isTab(event) && !event.altKey && !event.ctrlKey && !event.metaKey) {
    event.preventDefault();
    const controls = controlsOf(panel);
    if (controls.length === 0) return panel.focus();
    const at = controls.indexOf(document.activeElement as HTMLElement);
    const step = event.shiftKey ? -1 : 1;
    const next =
      at === -1
        ? event.shiftKey
          ? controls.length - 1
          : 0
        : (at + step + controls.length) % controls.length;
    controls[next]!.focus();
  }
}

/**
 * Makes an element a modal dialog for the keyboard: spread the answer on its panel, the element
 * that holds the dialog's controls.
 */
export function useModalDialog({
  label,
  role = "dialog",
  onCancel,
  busy = false,
}: {
  label: string;
  role?: "dialog" | "alertdialog";
  /** What Escape does: the dialog's Cancel. */
  onCancel: () => void;
  /** While set, Escape does nothing. */
  busy?: boolean;
}) {
  const panel = useRef<HTMLElement>(null);
  const latest = useRef({ onCancel, busy });
  latest.current = { onCancel, busy };
  // Read while rendering: a child's autoFocus would already have moved it by the first effect.
  const [opener] = useState(() =>
    document.activeElement instanceof HTMLElement && document.activeElement !== document.body
      ? document.activeElement
      : null,
  );
  const [dialog] = useState<OpenDialog>(() => ({ panel, latest }));
  useEffect(() => {
    openDialogs.push(dialog);
    if (openDialogs.length === 1) document.addEventListener("keydown", onKeyDown, true);
    const element = panel.current;
    return () => {
      openDialogs.splice(openDialogs.indexOf(dialog), 1);
      if (openDialogs.length === 0) document.removeEventListener("keydown", onKeyDown, true);
      // Only when the focus was in this dialog, or went with it: a click elsewhere keeps its own.
      const focused = document.activeElement;
      const lost = !focused || focused === document.body || !focused.isConnected;
      if (opener?.isConnected && (lost || element?.contains(focused))) opener.focus();
    };
  }, [dialog, opener]);
  // On opening, and whenever the focus is left with nothing (its button went, or the dialog held
  // no control until now), the first field or the default button takes it.
  useEffect(() => {
    const element = panel.current;
    if (!element || openDialogs[openDialogs.length - 1] !== dialog) return;
    const focused = document.activeElement;
    if (focused && focused !== element && element.contains(focused)) return;
    firstFocus(element).focus();
  });
  // The panel itself can hold the focus when it has no control to give it.
  return { ref: panel, role, "aria-modal": true, "aria-label": label, tabIndex: -1 } as const;
}
