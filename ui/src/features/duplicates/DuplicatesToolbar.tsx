import { RescanButton } from "./RescanButton";
import type { DuplicateReviewActions } from "./useDuplicateReview";
import type { DuplicateRescan } from "./useDuplicateRescan";

export function DuplicatesToolbar({
  review,
  rescan,
}: {
  review: DuplicateReviewActions;
  rescan: DuplicateRescan;
}) {
  const { trashButton } = review;
  return (
    <div className="duplicates-toolbar" role="toolbar" aria-label="Duplicate actions">
      <RescanButton
        label="Rescan duplicate review"
        rootPath={review.rootPath}
        busy={review.busy}
        rescan={rescan}
      />
      <button
        type="button"
        disabled={trashButton.disabled}
        title={trashButton.title}
        aria-label={trashButton.title}
        onClick={review.askToMove}
      >
        Move to Trash ({review.review.trashSelection.length})
      </button>
    </div>
  );
}
