import { useLayoutEffect, useRef } from "react";
import { useWindowState } from "../../state/windowState";

// The window's last message, empty until something in this window speaks: the idle line it
// starts with belongs to the main window. It sits at the window's foot; the view above ends at its
// top edge (--settings-message-height), so a message never covers a control or a note.
export function SettingsMessageLine() {
  const { state } = useWindowState();
  const first = useRef(state.message);
  const hasSpoken = useRef(false);
  const line = useRef<HTMLParagraphElement>(null);
  if (state.message !== first.current) hasSpoken.current = true;
  useLayoutEffect(() => {
    const element = line.current;
    const view = element?.parentElement;
    if (!element || !view) return;
    const follow = () =>
      view.style.setProperty("--settings-message-height", `${element.offsetHeight}px`);
    follow();
    const observer = new ResizeObserver(follow);
    observer.observe(element);
    return () => {
      observer.disconnect();
      view.style.removeProperty("--settings-message-height");
    };
  }, []);
  return (
    <p ref={line} className="settings-message" role="status" data-status={state.status}>
      {hasSpoken.current ? state.message : ""}
    </p>
  );
}
