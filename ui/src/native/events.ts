// Native event subscriptions of a view. A view subscribes when it is first shown and keeps
// the subscription until it unmounts: hiding a window keeps it. The Settings window holds no
// grant to listen, so nothing there subscribes.
import { useEffect, useRef } from "react";
import { windowModeFromSearch } from "./windowMode";
import { listenToEvent } from "./plugins";

export function mayListenHere(): boolean {
  return windowModeFromSearch(window.location.search) !== "preferences";
}

/**
 * Calls `handler` with each payload of `event` once `shown` has been true; the latest
 * handler is used without subscribing again.
 */
export function useNativeEvent<T>(event: string, handler: (payload: T) => void, shown = true) {
  const latest = useRef(handler);
  latest.current = handler;
  const wasShown = useRef(false);
  if (shown) wasShown.current = true;
  const subscribe = wasShown.current;

  useEffect(() => {
    if (!subscribe || !mayListenHere()) return;
    let released = false;
    let release: (() => void) | null = null;
    listenToEvent<T>(event, (payload) => latest.current(payload)).then(
      (unlisten) => {
        if (released) unlisten();
        else release = unlisten;
      },
      // A refused subscription leaves the view without the event; its polls still run.
      (error: unknown) => console.warn(`Could not listen to ${event}`, error),
    );
    return () => {
      released = true;
      release?.();
    };
  }, [event, subscribe]);
}
