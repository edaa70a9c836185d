// How a failed workspace call reaches the user, cancellation between calls, and the sync lines
// on the console. Neither the message nor a logged detail ever carries a token.

export const UPLOAD_CANCELLED_MESSAGE = "Upload cancelled.";
export const SESSION_EXPIRED_MESSAGE =
  "Your cloud session has expired. Sign in again before syncing scanner metadata.";
export const CLOUD_SYNC_FALLBACK_MESSAGE = "Could not sync to cloud.";
export const UNREADABLE_ANSWER_MESSAGE =
  "The workspace service sent an answer Tolvane could not read.";

/** HTTP/2 carries no reason phrase: the sentence then names the status alone. */
export const httpFailureMessage = (status: number, reason: string) =>
  `The workspace service answered ${[status, reason.trim()].filter(Boolean).join(" ")}. Try again later.`;

export type CloudCallFailure = "service" | "http" | "unreadable";

/**
 * A workspace call that failed: `message` is the one sentence the user reads, `detail` the raw
 * text the service answered (for the console only), `data` a service error's errorData.
 */
export class CloudCallError extends Error {
  constructor(
    readonly kind: CloudCallFailure,
    message: string,
    readonly detail: string,
    readonly data?: unknown,
  ) {
    super(message);
    this.name = "CloudCallError";
  }
}

export const unreadableAnswer = (detail: string) =>
  new CloudCallError("unreadable", UNREADABLE_ANSWER_MESSAGE, detail);

/** What the console line of a failure carries: the raw answer, else the error's own text. */
export function cloudErrorDetail(error: unknown): string {
  if (error instanceof CloudCallError) return error.detail;
  return error instanceof Error ? error.message : String(error);
}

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

const mentionsSession = (text: string) => {
  const lower = text.toLowerCase();
  return SESSION_WORDS.some((word) => lower.includes(word));
};

// A gateway's page speaks for the gateway, never for the session.
const looksLikePage = (text: string) => text.trimStart().startsWith("<");

/**
 * The user's message for a failed sync. A service's own words about the session read as an
 * expired session; an answer that is not the protocol's never does (a parse error's text names
 * a "token").
 */
export function cloudSyncErrorMessage(error: unknown): string {
  if (error instanceof CloudCallError) {
    const own =
      error.kind === "service"
        ? error.message
        : error.kind === "http" && !looksLikePage(error.detail)
          ? error.detail
          : "";
    return mentionsSession(own) ? SESSION_EXPIRED_MESSAGE : error.message;
  }
  const text =
    error instanceof Error ? error.message : typeof error === "string" ? error : undefined;
  if (!text) return CLOUD_SYNC_FALLBACK_MESSAGE;
  if (error instanceof SyntaxError) return text;
  return mentionsSession(text) ? SESSION_EXPIRED_MESSAGE : text;
}

export function logCloudSync(message: string, detail?: Record<string, unknown>): void {
  if (detail === undefined) console.info(`[tolvane sync] ${message}`);
  else console.info(`[tolvane sync] ${message}`, detail);
}

/** An answer's object: not null, not a list. */
export const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);
