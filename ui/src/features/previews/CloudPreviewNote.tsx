import { cloudPreviewNote } from "./cloudPreviews";

export function CloudPreviewNote({ uncached, failed }: { uncached: number; failed: number }) {
  const text = cloudPreviewNote({ uncached, failed });
  return text ? <p className="cloud-preview-note">{text.trim()}</p> : null;
}
