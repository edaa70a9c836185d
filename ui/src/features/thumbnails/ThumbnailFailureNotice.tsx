import "./thumbnails.css";
import type { ThumbnailFailureLog } from "./thumbnailJob";

const SHOWN_FAILURES = 6;

export function ThumbnailFailureNotice({
  logs,
  onDismiss,
}: {
  logs: readonly ThumbnailFailureLog[];
  onDismiss: () => void;
}) {
  if (logs.length === 0) return null;
  const more = logs.length - SHOWN_FAILURES;
  return (
    <section className="thumbnail-failure-notice" aria-label="Thumbnail failures">
      <div>
        <strong>{logs.length} thumbnail files need attention</strong>
        <p>
          These files could not produce a preview. The scan is still usable; only these thumbnails
          are missing.
        </p>
        <ul>
          {logs.slice(0, SHOWN_FAILURES).map((log) => (
            <li key={`${log.scanId}\u0000${log.relativePath}\u0000${log.error}`}>
              <code>{log.extension ? `.${log.extension}` : "file"}</code> {log.relativePath}:{" "}
              {log.error}
            </li>
          ))}
        </ul>
        {more > 0 && <p>{more} more failures are recorded.</p>}
      </div>
      <button type="button" onClick={onDismiss}>
        Dismiss
      </button>
    </section>
  );
}
