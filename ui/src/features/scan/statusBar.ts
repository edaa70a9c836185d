// What the status bar at the foot of the main window says: a tone, a headline, one line of text
// and, while work runs, a bar.
import type { WindowStatus } from "../../state/windowState";

export type StatusTone = "error" | "warning" | "active" | "success" | "ready";

export interface StatusBarInput {
  status: WindowStatus;
  message: string;
  idleLine: string;
  /** The scan meter's percentage while scanning, when known. */
  scanPercent: number | null;
  thumbnails: { running: boolean; processed: number; totalCandidates: number };
  upload: { running: boolean; paused: boolean; uploaded: number; total: number } | null;
  /** Work of no known length runs in the background (a deletion). */
  background?: boolean;
}

export interface StatusBarReading {
  tone: StatusTone;
  headline: string;
  text: string;
  /** Shown only in tone active; value null draws a full indeterminate bar. */
  bar: { value: number | null } | null;
}

const LEADING_READY = /^ready\.\s*/i;
const LOCAL_CATALOGUE = /\blocal catalogue\b/gi;

export function readStatusBar(input: StatusBarInput): StatusBarReading {
  const { status, thumbnails, upload } = input;
  const uploading = upload?.running ?? false;
  let tone: StatusTone = "ready";
  if (status === "error") tone = "error";
  else if (status === "stopped") tone = "warning";
  else if (
    status === "scanning" ||
    status === "syncing" ||
    uploading ||
    thumbnails.running ||
    input.background
  ) {
    tone = "active";
  } else if (status === "complete") tone = "success";

  const headlines: Record<StatusTone, string> = {
    active:
      status === "scanning"
        ? "Scanning"
        : uploading && upload?.paused
          ? "Paused"
          : uploading
            ? "Syncing"
            : thumbnails.running
              ? "Previews"
              : "Working",
    success: "Complete",
    warning: "Stopped",
    error: "Needs attention",
    ready: "Ready",
  };

  let text: string;
  if (thumbnails.running) {
    text =
      thumbnails.totalCandidates > 0
        ? `Generating local media previews (${Math.round((thumbnails.processed / thumbnails.totalCandidates) * 100)}%).`
        : "Preparing local media previews.";
  } else {
    text = input.message || (tone === "ready" ? input.idleLine : "Tolvane is updating.");
    if (tone === "ready") {
      text = text.replace(LEADING_READY, "").replace(LOCAL_CATALOGUE, "local catalog");
    }
  }

  let bar: StatusBarReading["bar"] = null;
  if (tone === "active") {
    if (status === "scanning" && input.scanPercent !== null) {
      bar = { value: Math.min(input.scanPercent, 99) };
    } else if (upload && upload.running && upload.total > 0) {
      bar = { value: Math.min((upload.uploaded / upload.total) * 100, 100) };
    } else if (thumbnails.running && thumbnails.totalCandidates > 0) {
      bar = { value: Math.min((thumbnails.processed / thumbnails.totalCandidates) * 100, 100) };
    } else if (thumbnails.running || status === "scanning" || input.background) {
      bar = { value: null };
    }
  }
  return { tone, headline: headlines[tone], text, bar };
}

export const READY_RETURN_MS = 6000;

/**
 * After a completed scan: whether the 6 s return to "ready" may run, and the message it leaves
 * (the idle line only while the completion's message still shows).
 */
export function readyReturn(
  current: { status: WindowStatus; message: string; busy: boolean },
  completionMessage: string,
  idleLine: string,
): { message: string } | null {
  if (current.status !== "complete" || current.busy) return null;
  return { message: current.message === completionMessage ? idleLine : current.message };
}
