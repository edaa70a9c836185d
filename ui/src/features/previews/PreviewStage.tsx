import { Icon } from "../../ui/Icon";
import { previewFrameClassName } from "./orientation";
import { shownPreviewShape, type MediaPreviewState } from "./mediaPreview";
import { ThumbnailPicture } from "./ThumbnailPicture";

/** The inspector's picture of the selected file, or why there is none. */
export function PreviewStage({
  state,
  onImageLoad,
}: {
  state: MediaPreviewState;
  onImageLoad: (args: {
    expectedRelativePath: string;
    image: HTMLImageElement;
    loadedUrl: string;
  }) => void;
}) {
  const preview = state.mediaPreview;
  const frameClass = previewFrameClassName(preview?.orientation, shownPreviewShape(state));
  if (preview?.url) {
    const url = preview.url;
    const expectedRelativePath = preview.entry.relativePath;
    return (
      <div className={frameClass}>
        <ThumbnailPicture
          className="inspector-preview-image"
          picture={{ url, orientation: preview.orientation }}
          onLoad={(event) =>
            onImageLoad({ expectedRelativePath, image: event.currentTarget, loadedUrl: url })
          }
        />
      </div>
    );
  }
  if (preview?.isLoading) {
    return (
      <div className={frameClass} aria-busy="true">
        {preview.showLoadingMessage && (
          <div className="inspector-preview-loading">
            <span className="preview-spinner" aria-hidden="true" />
            <p>Generating preview...</p>
            <p className="inspector-preview-hint">This happens once and is cached for next time.</p>
          </div>
        )}
      </div>
    );
  }
  return (
    <div className={frameClass}>
      <div className="inspector-preview-empty">
        <span className="browser-icon is-file">
          <Icon name="file" />
        </span>
        <p>{preview ? "Preview unavailable" : "File details"}</p>
        {preview?.error && <p className="inspector-preview-error">{preview.error}</p>}
      </div>
    </div>
  );
}
