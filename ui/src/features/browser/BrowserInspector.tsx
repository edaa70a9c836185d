import type { CatalogueScanSummary } from "../../native/records";
import { driveDisplayName } from "../../state/paths";
import { formatBytes, formatDateTime } from "../../ui/format";
import type { CatalogueResult } from "./catalogueResult";
import { fileKind } from "./entryText";
import { fileNode, type FileTreeNode } from "./fileTree";
import { StorageBlock } from "./StorageBlock";
import type { MediaPreviewState } from "../previews/mediaPreview";
import { PreviewStage } from "../previews/PreviewStage";
import { isDriveFieldEmpty } from "../catalogue/driveFields";
import type { DriveDetailField } from "../../state/driveLibraryState";
import type { BrowserLibraryActions } from "./libraryActions";

const DETAIL_FIELDS: {
  field: Exclude<DriveDetailField, "nickname">;
  label: string;
  noun: string;
}[] = [
  { field: "tags", label: "Tags", noun: "tags" },
  { field: "clientName", label: "Client", noun: "client" },
  { field: "workType", label: "Work type", noun: "work type" },
  { field: "notes", label: "Notes", noun: "notes" },
];

export function BrowserInspector({
  summary,
  result,
  selectedFile: selectedChild,
  preview,
  onPreviewImageLoad,
  onClose,
  library,
}: {
  summary: CatalogueScanSummary;
  result: CatalogueResult | null;
  /** The opened folder's child at the selected path, when it is a file. */
  selectedFile: FileTreeNode | null;
  preview: MediaPreviewState;
  onPreviewImageLoad: Parameters<typeof PreviewStage>[0]["onImageLoad"];
  onClose: () => void;
  library: BrowserLibraryActions;
}) {
  const previewEntry = preview.mediaPreview?.entry;
  const selectedFile = previewEntry ? fileNode(previewEntry) : selectedChild;
  const { session } = summary;
  const { openDriveDetails } = library;
  const valueOf = (field: Exclude<DriveDetailField, "nickname">) =>
    field === "tags" ? session.tags.join(", ") : (session[field] ?? "");
  return (
    <aside className="browser-inspector" aria-label="Scan details">
      <header className="browser-inspector-header">
        <h2>Scan details</h2>
        <button type="button" className="icon-button" aria-label="Close details" onClick={onClose}>
          ×
        </button>
      </header>
      {selectedFile ? (
        <section aria-label="Preview">
          <h3>Preview</h3>
          <p className="browser-inspector-name">{selectedFile.name}</p>
          <PreviewStage state={preview} onImageLoad={onPreviewImageLoad} />
          <dl className="browser-facts">
            <div>
              <dt>Kind</dt>
              <dd>{fileKind(selectedFile)}</dd>
            </div>
            <div>
              <dt>Size</dt>
              <dd>{formatBytes(selectedFile.sizeBytes)}</dd>
            </div>
            <div>
              <dt>Modified</dt>
              <dd>
                {selectedFile.entry?.modifiedAt
                  ? formatDateTime(selectedFile.entry.modifiedAt)
                  : "Unavailable"}
              </dd>
            </div>
          </dl>
        </section>
      ) : (
        <section aria-label="Details">
          <h3>Details</h3>
          <p className="browser-inspector-name">
            <span className="browser-inspector-name-text" title={driveDisplayName(session)}>
              {driveDisplayName(session)}
            </span>
            <button
              type="button"
              aria-label="Edit drive name"
              onClick={() => openDriveDetails(session, "nickname")}
            >
              Edit name
            </button>
          </p>
          <p className="browser-inspector-path">{session.rootPath}</p>
          <StorageBlock summary={summary} result={result} />
          <dl className="browser-facts">
            {/* Empty fields too, with "Add", so that a drive can gain them here. */}
            {DETAIL_FIELDS.map(({ field, label, noun }) => {
              const empty = isDriveFieldEmpty(field, session);
              return (
                // The button sits by the label, so that a long value below it never moves it.
                <div key={field} className="browser-detail-field" data-field={field}>
                  <dt>
                    {label}
                    <button
                      type="button"
                      aria-label={`${empty ? "Add" : "Edit"} ${noun}`}
                      onClick={() => openDriveDetails(session, field)}
                    >
                      {empty ? "Add" : "Edit"}
                    </button>
                  </dt>
                  {!empty && <dd>{valueOf(field)}</dd>}
                </div>
              );
            })}
          </dl>
        </section>
      )}
    </aside>
  );
}
