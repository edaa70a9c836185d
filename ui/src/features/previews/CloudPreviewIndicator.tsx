import { Icon } from "../../ui/Icon";
import {
  CLOUD_PREVIEW_FAILED_TEXT,
  CLOUD_PREVIEW_PENDING_TEXT,
  type CloudPreviewState,
} from "./cloudPreviews";

export function CloudPreviewIndicator({ state }: { state: CloudPreviewState }) {
  if (!state) return null;
  const text = state === "failed" ? CLOUD_PREVIEW_FAILED_TEXT : CLOUD_PREVIEW_PENDING_TEXT;
  return (
    <span
      className={`cloud-preview-indicator is-${state}`}
      role="img"
      aria-label={text}
      title={text}
    >
      <Icon name="cloud" />
    </span>
  );
}
