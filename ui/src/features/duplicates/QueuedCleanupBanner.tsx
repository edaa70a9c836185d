import type { useLibraryDuplicates } from "./useLibraryDuplicates";

export function QueuedCleanupBanner({
  duplicates,
}: {
  duplicates: ReturnType<typeof useLibraryDuplicates>;
}) {
  const { queued } = duplicates;
  if (queued.attentionCount === 0) return null;
  const count = queued.attentionCount;
  return (
    <section className="queued-cleanup-banner" aria-label="Marked for cleanup">
      <strong>
        {count} duplicate {count === 1 ? "file" : "files"} need attention
      </strong>
      <p>
        A drive with queued duplicate cleanup items is connected. Review before moving anything to
        Trash.
      </p>
      <button type="button" onClick={() => void duplicates.reviewQueued(queued.attention)}>
        Review
      </button>
      <button type="button" onClick={() => duplicates.requestMoveQueued(queued.attention)}>
        Move queued to Trash
      </button>
      <button
        type="button"
        className="is-destructive"
        onClick={() => void duplicates.clearQueued(queued.attention)}
      >
        Clear queue
      </button>
    </section>
  );
}
