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
      <div className="queued-cleanup-text">
        <h2>
          {count} duplicate {count === 1 ? "file" : "files"} need attention
        </h2>
        <p>
          A drive with queued duplicate cleanup items is connected. Review before moving anything to
          Trash.
        </p>
      </div>
      <div className="queued-cleanup-actions">
        <button type="button" onClick={() => duplicates.reviewQueued(queued.attention)}>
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
      </div>
    </section>
  );
}
