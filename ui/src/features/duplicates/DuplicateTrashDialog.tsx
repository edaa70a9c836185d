import { formatBytes } from "../../ui/format";
import type { CatalogueDuplicateGroup } from "../../native/records";
import { trashDialogText, type PendingDuplicateTrashMove } from "./trash";

export function DuplicateTrashDialog({
  pending,
  groups,
  busy,
  onCancel,
  onConfirm,
}: {
  pending: PendingDuplicateTrashMove;
  groups: readonly CatalogueDuplicateGroup[];
  busy: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}) {
  const text = trashDialogText(pending, groups);
  return (
    <div className="duplicate-trash-backdrop">
      <section
        className="duplicate-trash-dialog"
        role="dialog"
        aria-modal="true"
        aria-label="Duplicate cleanup"
      >
        <h2>{text.title}</h2>
        <p>{text.body}</p>
        <p className="duplicate-trash-count">
          {text.countText}
          {text.freeingBytes !== null && ` · Freeing up ${formatBytes(text.freeingBytes)}`}
        </p>
        <ul className="duplicate-trash-paths">
          {text.shownPaths.map((path) => (
            <li key={path}>{path}</li>
          ))}
          {text.moreText && <li>{text.moreText}</li>}
        </ul>
        <p className="duplicate-trash-root">{pending.rootPath}</p>
        <div className="duplicate-trash-actions">
          <button type="button" onClick={onCancel}>
            Cancel
          </button>
          <button type="button" disabled={busy} onClick={onConfirm}>
            Move to Trash
          </button>
        </div>
      </section>
    </div>
  );
}
