// Uploads to the signed addresses the workspace hands out. They carry their own authority, so
// only Content-Type is sent, never the bearer token. A pack is tried up to three times with a
// growing, jittered wait; an abort ends a request or a wait at once as a cancelled upload.
import { throwIfUploadCancelled, UploadCancelledError } from "./cloudErrors";

export interface SignedUploadTarget {
  uploadUrl: string;
  method: string;
}

export const SIGNED_UPLOAD_ATTEMPTS = 3;
const RETRY_BASE_MS = 450;
const RETRY_CAP_MS = 2000;

export function isRetryableUploadStatus(status: number): boolean {
  return status === 408 || status === 409 || status === 425 || status === 429 || status >= 500;
}

/** The wait after attempt `attempt` (from 1): 450 ms doubling, plus 0–449 ms, at most 2 s. */
export function uploadRetryDelayMs(attempt: number, random: () => number = Math.random): number {
  const jitter = Math.floor(random() * RETRY_BASE_MS);
  return Math.min(RETRY_BASE_MS * 2 ** (attempt - 1) + jitter, RETRY_CAP_MS);
}

function waitOrCancel(ms: number, signal: AbortSignal | undefined): Promise<void> {
  // An abort that came with the answer fires no event any more.
  throwIfUploadCancelled(signal);
  return new Promise((resolve, reject) => {
    const cancel = () => {
      clearTimeout(timer);
      reject(new UploadCancelledError());
    };
    const timer = setTimeout(() => {
      signal?.removeEventListener("abort", cancel);
      resolve();
    }, ms);
    signal?.addEventListener("abort", cancel, { once: true });
  });
}

export interface SignedUploadOptions {
  fetch?: typeof fetch;
  random?: () => number;
}

/** One request to a signed address; an aborted one is the cancellation, not a failure. */
export async function sendSignedUpload(
  target: SignedUploadTarget,
  body: BodyInit,
  contentType: string,
  signal: AbortSignal | undefined,
  send: typeof fetch = fetch,
): Promise<Response> {
  throwIfUploadCancelled(signal);
  try {
    return await send(target.uploadUrl, {
      method: target.method,
      headers: { "Content-Type": contentType },
      body,
      signal,
    });
  } catch (error) {
    if (signal?.aborted || (error instanceof Error && error.name === "AbortError")) {
      throw new UploadCancelledError();
    }
    throw error;
  }
}

const NOT_RETRIED_MESSAGES = ["scan not found", "unauthorized"];

/** Uploads the body, retrying what may pass later; answers how many retries it took. */
export async function putSignedUpload(
  target: SignedUploadTarget,
  body: BodyInit,
  contentType: string,
  signal: AbortSignal | undefined,
  options: SignedUploadOptions = {},
): Promise<{ retries: number }> {
  let retries = 0;
  for (let attempt = 1; ; attempt += 1) {
    const last = attempt === SIGNED_UPLOAD_ATTEMPTS;
    let response: Response;
    try {
      response = await sendSignedUpload(target, body, contentType, signal, options.fetch);
    } catch (error) {
      if (error instanceof UploadCancelledError || last) throw error;
      const message = (error instanceof Error ? error.message : String(error)).toLowerCase();
      if (NOT_RETRIED_MESSAGES.some((text) => message.includes(text))) throw error;
      retries += 1;
      await waitOrCancel(uploadRetryDelayMs(attempt, options.random), signal);
      continue;
    }
    if (response.ok) return { retries };
    // The answer's body is not read: let its connection go.
    response.body?.cancel().catch(() => {});
    const failure = new Error(`Thumbnail upload failed with ${response.status}.`);
    if (!isRetryableUploadStatus(response.status) || last) throw failure;
    retries += 1;
    await waitOrCancel(uploadRetryDelayMs(attempt, options.random), signal);
  }
}
