import type { CatalogueEntry, CatalogueScanSummary } from "../../native/records";
import { driveDisplayName } from "../../state/paths";
import { formatBytes, formatDateTime } from "../../ui/format";
import type { CatalogueResult } from "./catalogueResult";
import { fileKind } from "./entryText";
import type { FileTreeNode } from "./fileTree";
import { StorageBlock } from "./StorageBlock";
import type { MediaPreviewState } from "../previews/mediaPreview";
import { PreviewStage } from "../previews/PreviewStage";

// The preview's entry as the node the facts are written from.
const fileNode = (entry: CatalogueEntry): FileTreeNode => ({
  childCount: 0,
  children: [],
  entry,
  isDirectory: false,
  name: entry.fileName,
  path: entry.relativePath,
  sizeBytes: entry.sizeBytes,
});

export function BrowserInspector({
  summary,
  result,
  selectedFile: selectedChild,
  preview,
  onPreviewImageLoad,
  onClose,
}: {
  summary: CatalogueScanSummary;
  result: CatalogueResult | null;
  /** The opened folder's child at the selected path, when it is a file. */
  selectedFile: FileTreeNode | null;
  preview: MediaPreviewState;
  onPreviewImageLoad: Parameters<typeof PreviewStage>[0]["onImageLoad"];
  onClose: () => void;
}) {
  const previewEntry = preview.mediaPreview?.entry;
  const selectedFile = previewEntry ? fileNode(previewEntry) : selectedChild;
  const { session } = summary;
  const fields: [string, string | null][] = [
    ["Tags", session.tags.length > 0 ? session.tags.join(", ") : null],
    ["Client", session.clientName],
    ["Work type", session.workType],
    ["Notes", session.notes],
  ];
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
          <p className="browser-inspector-name">{driveDisplayName(session)}</p>
          <p className="browser-inspector-path">{session.rootPath}</p>
          <StorageBlock summary={summary} result={result} />
          <dl className="browser-facts">
            {fields
              .filter((field): field is [string, string] => !!field[1]?.trim())
              .map(([label, value]) => (
                <div key={label}>
                  <dt>{label}</dt>
                  <dd>{value}</dd>
                </div>
              ))}
          </dl>
        </section>
      )}
    </aside>
  );
}
