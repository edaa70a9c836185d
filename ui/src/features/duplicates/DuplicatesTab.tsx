// The duplicates tab of an open drive: folder groups, the file groups still to review with
// the selected one compared copy by copy, the Trash button and its confirmation.
import { useEffect, useRef } from "react";
import type { CatalogueDuplicateGroup, CatalogueScanSummary } from "../../native/records";
import { formatBytes, formatCount } from "../../ui/format";
import { browserKeyIndex, isBrowserKey, isTextEntryTarget } from "../browser/browserKeys";
import "./duplicates.css";
import { DuplicateComparisonPanel } from "./DuplicateComparisonPanel";
import { DuplicatesToolbar } from "./DuplicatesToolbar";
import { DuplicateTrashDialog } from "./DuplicateTrashDialog";
import { useDuplicateReview } from "./useDuplicateReview";
import type { DuplicateRescan } from "./useDuplicateRescan";

// When each list first shows on this tab, for the benchmark and the tests.
export const FILE_GROUPS_PAINTED_MARK = "tolvane-duplicate-file-groups-painted";
export const FOLDER_GROUPS_PAINTED_MARK = "tolvane-duplicate-folder-groups-painted";

function usePaintedMark(name: string, shown: boolean) {
  const marked = useRef(false);
  useEffect(() => {
    if (!shown || marked.current) return;
    marked.current = true;
    const frame = requestAnimationFrame(() => performance.mark(name));
    return () => cancelAnimationFrame(frame);
  }, [name, shown]);
}

export function DuplicatesTab({
  summary,
  firstGroups,
  rescan,
}: {
  summary: CatalogueScanSummary;
  firstGroups: CatalogueDuplicateGroup[] | null;
  rescan: DuplicateRescan;
}) {
  const review = useDuplicateReview(summary, firstGroups);
  const { groupsToReview, listedGroups, selectedGroup, folderGroups, visibleGroups } =
    review.review;
  const { trashSelection } = review.review;
  const dialogOpen = review.pending !== null;

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (dialogOpen || !isBrowserKey(event.key) || isTextEntryTarget(event.target as Element)) {
        return;
      }
      if (listedGroups.length === 0) return;
      const current = listedGroups.findIndex((group) => group.key === selectedGroup?.key);
      const next = listedGroups[browserKeyIndex(event.key, current, listedGroups.length)];
      if (!next) return;
      event.preventDefault();
      review.select(next.key);
      document
        .querySelector<HTMLElement>(`[data-duplicate-key="${CSS.escape(next.key)}"]`)
        ?.focus();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [dialogOpen, listedGroups, selectedGroup, review]);

  usePaintedMark(FILE_GROUPS_PAINTED_MARK, visibleGroups.length > 0);
  usePaintedMark(FOLDER_GROUPS_PAINTED_MARK, folderGroups.length > 0);

  const nothing = visibleGroups.length === 0 && folderGroups.length === 0;
  return (
    <section className="browser-duplicates" aria-label="Duplicates">
      <DuplicatesToolbar review={review} rescan={rescan} />
      <div className="duplicates-body">
        <div className="duplicates-lists">
          {nothing && !review.hasMore ? (
            <p className="browser-empty">No likely duplicates found in this local scan.</p>
          ) : (
            <>
              {folderGroups.length > 0 && (
                <section aria-label="Duplicate folders">
                  <h3>Duplicate folders</h3>
                  <ul className="duplicate-group-list">
                    {folderGroups.map((group) => (
                      <li key={group.key} className="duplicate-group">
                        <strong>{group.name}</strong>
                        <span>
                          {`${formatCount(group.count)} folders · ${formatCount(group.fileCount)} files inside · ${formatBytes(group.wastedBytes)} likely wasted`}
                        </span>
                        <span className="duplicate-group-paths">{group.paths.join(", ")}</span>
                      </li>
                    ))}
                  </ul>
                </section>
              )}
              <section aria-label="Duplicate files">
                <h3>Duplicate files</h3>
                {groupsToReview.length === 0 && (
                  <p className="browser-empty">
                    {trashSelection.length > 0
                      ? "Selected duplicate groups are queued for cleanup. Use the trash icon in the top bar when you are ready."
                      : "All loaded duplicate groups are marked done. Confirm cleanup when you are ready, or load more groups."}
                  </p>
                )}
                {listedGroups.length > 0 && (
                  <ul className="duplicate-group-list">
                    {listedGroups.map((group) => (
                      <li key={group.key}>
                        <button
                          type="button"
                          className={
                            group.key === selectedGroup?.key
                              ? "duplicate-group is-selected"
                              : "duplicate-group"
                          }
                          data-duplicate-key={group.key}
                          aria-pressed={group.key === selectedGroup?.key}
                          onClick={() => review.select(group.key)}
                        >
                          <strong>{group.name}</strong>
                          {group.setAside && (
                            <span className="duplicate-group-set-aside">{group.setAside}</span>
                          )}
                          <span>
                            {`${formatCount(group.count)} files · ${formatBytes(group.sizeBytes)} each · ${formatBytes(group.wastedBytes)} likely wasted`}
                          </span>
                          <span className="duplicate-group-paths">{group.paths.join(", ")}</span>
                        </button>
                      </li>
                    ))}
                  </ul>
                )}
              </section>
            </>
          )}
          {review.hasMore && (
            <button type="button" disabled={review.loadingMore} onClick={review.loadMore}>
              {review.loadingMore ? "Loading duplicates..." : "Load more duplicates"}
            </button>
          )}
        </div>
        <DuplicateComparisonPanel review={review} group={selectedGroup} />
      </div>
      {review.pending && (
        <DuplicateTrashDialog
          pending={review.pending}
          groups={review.groups}
          busy={review.busy}
          onCancel={review.cancelMove}
          onConfirm={() => void review.confirmMove()}
        />
      )}
    </section>
  );
}
