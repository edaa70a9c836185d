// How a failed workspace call reaches the user, cancellation between calls, and the sync lines
// on the console. Neither the message nor a logged detail ever carries a token.

export const UPLOAD_CANCELLED_MESSAGE = "Upload cancelled.";
export const SESSION_EXPIRED_MESSAGE =
  "Your cloud session has expired. Sign in again before syncing scanner metadata.";
export const CLOUD_SYNC_FALLBACK_MESSAGE = "Could not sync to cloud.";

export class UploadCancelledError extends Error {
  constructor(message = UPLOAD_CANCELLED_MESSAGE) {
    super(message);
    this.name = "UploadCancelledError";
  }
}

export function throwIfUploadCancelled(signal: AbortSignal | null | undefined): void {
  if (signal?.aborted) throw new UploadCancelledError();
}

const SESSION_WORDS = ["sign in", "unauthenticated", "oidc", "token"];

/**
 * The user's message for a failed sync. A body that is not JSON (a gateway's HTML page) throws
 * a SyntaxError whose text names a "token": it keeps its text rather than reading as a lost
 * session.
 */
export function cloudSyncErrorMessage(error: unknown): string {
  const text =
    error instanceof Error ? error.message : typeof error === "string" ? error : undefined;
  if (!text) return CLOUD_SYNC_FALLBACK_MESSAGE;
  if (error instanceof SyntaxError) return text;
  const lower = text.toLowerCase();
  return SESSION_WORDS.some((word) => lower.includes(word)) ? SESSION_EXPIRED_MESSAGE : text;
}

export function logCloudSync(message: string, detail?: Record<string, unknown>): void {
  if (detail === undefined) console.info(`[tolvane sync] ${message}`);
  else console.info(`[tolvane sync] ${message}`, detail);
}
