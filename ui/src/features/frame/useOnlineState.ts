import { useEffect } from "react";
import { useWindowState } from "../../state/windowState";

// The cloud actions are gated on this; it is read again on every online and offline event.
export function useOnlineState(): void {
  const { dispatch } = useWindowState();
  useEffect(() => {
    const update = () => dispatch({ type: "setOnline", isOnline: navigator.onLine });
    update();
    window.addEventListener("online", update);
    window.addEventListener("offline", update);
    return () => {
      window.removeEventListener("online", update);
      window.removeEventListener("offline", update);
    };
  }, [dispatch]);
}
