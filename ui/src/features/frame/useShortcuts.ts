// Command- or Control-F focuses the search box with its text selected; Command- or
// Control-comma opens Settings. Both keep the web view from acting on the keys itself.
import { useEffect, type RefObject } from "react";
import { useWindowState } from "../../state/windowState";
import { openSettings } from "../../native/menuActions";

export function useShortcuts(searchBox: RefObject<HTMLInputElement | null>): void {
  const { setMessage } = useWindowState();
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (!(event.metaKey || event.ctrlKey)) return;
      if (event.key === "f" || event.key === "F") {
        event.preventDefault();
        searchBox.current?.focus();
        searchBox.current?.select();
      } else if (event.key === ",") {
        event.preventDefault();
        void openSettings(setMessage);
      }
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [searchBox, setMessage]);
}
