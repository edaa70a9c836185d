import { useEffect, useRef } from "react";

/**
 * An invisible mark after the last drawn row; `onNear` runs when it comes within 480 px of the
 * visible area. The rows scroll inside `.browser-main`, which clips them: measured against the
 * viewport, the margin would only count once the marker itself showed.
 */
export function RenderEndMarker({ onNear }: { onNear: () => void }) {
  const marker = useRef<HTMLDivElement>(null);
  const latest = useRef(onNear);
  latest.current = onNear;
  useEffect(() => {
    const element = marker.current;
    if (!element) return;
    const observer = new IntersectionObserver(
      (records) => {
        if (records.some((record) => record.isIntersecting)) latest.current();
      },
      { root: element.closest(".browser-main"), rootMargin: "480px" },
    );
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  return <div ref={marker} className="browser-end-marker" aria-hidden="true" />;
}
