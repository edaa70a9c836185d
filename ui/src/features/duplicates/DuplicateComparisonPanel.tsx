import { formatBytes } from "../../ui/format";
import type { ShownDuplicateGroup } from "./groups";
import type { DuplicateReviewActions } from "./useDuplicateReview";

function fileType(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot > 0 && dot < name.length - 1 ? name.slice(dot + 1).toUpperCase() : "File";
}

// The cleanup button's name says what it will do on this drive, now.
function cleanupLabel(review: DuplicateReviewActions, path: string): string {
  if (review.connected) {
    return review.trashPaths.has(path)
      ? `Remove ${path} from Trash selection`
      : `Select ${path} for Trash`;
  }
  return review.marks[path] !== undefined || review.trashPaths.has(path)
    ? `Remove cleanup mark from ${path}`
    : `Mark ${path} for cleanup`;
}

export function DuplicateComparisonPanel({
  review,
  group,
}: {
  review: DuplicateReviewActions;
  group: ShownDuplicateGroup | null;
}) {
  if (!group) {
    return (
      <aside className="duplicate-comparison" aria-label="Compare copies">
        <p className="browser-empty">Select a duplicate group to compare copies.</p>
      </aside>
    );
  }
  const cleanupDisabled = review.busy || (review.connected && !review.cleanupEnabled);
  return (
    <aside className="duplicate-comparison" aria-label="Compare copies">
      <header className="duplicate-comparison-header">
        <h3>{group.name}</h3>
        <button
          type="button"
          disabled={review.busy}
          onClick={() => void review.markGroupDone(group)}
        >
          Mark duplicate group done
        </button>
      </header>
      {group.paths.map((path) => {
        const label = cleanupLabel(review, path);
        return (
          <article className="duplicate-card" key={path} aria-label={path}>
            <h4>{path.slice(path.lastIndexOf("/") + 1)}</h4>
            <p className="duplicate-card-type">{fileType(group.name)}</p>
            <p className="duplicate-card-path">{path}</p>
            <dl className="duplicate-card-details" aria-label="Details">
              <dt>Size</dt>
              <dd>{formatBytes(group.sizeBytes)}</dd>
              <dt>Modified</dt>
              <dd>Unavailable</dd>
              <dt>Type</dt>
              <dd>{fileType(group.name)}</dd>
            </dl>
            <div className="duplicate-card-actions">
              <button
                type="button"
                disabled={cleanupDisabled}
                aria-label={label}
                title={label}
                aria-pressed={review.trashPaths.has(path)}
                onClick={() => void review.toggleCleanup(group, path)}
              >
                {review.connected ? "Trash" : "Cleanup"}
              </button>
              <button
                type="button"
                disabled={!review.connected}
                onClick={() => void review.reveal(path)}
              >
                Reveal
              </button>
            </div>
          </article>
        );
      })}
    </aside>
  );
}
