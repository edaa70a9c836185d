// Dragging follows the pointer from where it went down; every move is clamped and stored.
import { useCallback, type PointerEvent as ReactPointerEvent } from "react";
import { clampSidebarWidth, writeSidebarWidth } from "../../state/settings";
import { useWindowState } from "../../state/windowState";

export function SidebarResizeHandle() {
  const { state, dispatch } = useWindowState();
  const startWidth = state.sidebarWidth;

  const onPointerDown = useCallback(
    (event: ReactPointerEvent<HTMLButtonElement>) => {
      event.preventDefault();
      const startX = event.clientX;
      dispatch({ type: "setResizingSidebar", isResizing: true });
      const onMove = (move: PointerEvent) => {
        const width = clampSidebarWidth(startWidth + move.clientX - startX);
        dispatch({ type: "setSidebarWidth", width });
        writeSidebarWidth(width);
      };
      const onEnd = () => {
        dispatch({ type: "setResizingSidebar", isResizing: false });
        window.removeEventListener("pointermove", onMove);
        window.removeEventListener("pointerup", onEnd);
        window.removeEventListener("pointercancel", onEnd);
      };
      window.addEventListener("pointermove", onMove);
      window.addEventListener("pointerup", onEnd);
      window.addEventListener("pointercancel", onEnd);
    },
    [dispatch, startWidth],
  );

  return (
    <button
      type="button"
      className="sidebar-resize-handle"
      aria-label="Resize sidebar"
      title="Drag to resize sidebar"
      onPointerDown={onPointerDown}
    />
  );
}
