import { ModalDialog } from "../../ui/ModalDialog";
import { DEFAULT_BUTTON } from "../../ui/useModalDialog";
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
    <ModalDialog label="Duplicate cleanup" onCancel={onCancel} busy={busy}>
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
      <div className="modal-actions">
        <button type="button" onClick={onCancel} {...DEFAULT_BUTTON}>
          Cancel
        </button>
        <button type="button" className="is-destructive" disabled={busy} onClick={onConfirm}>
          Move to Trash
        </button>
      </div>
    </ModalDialog>
  );
}
