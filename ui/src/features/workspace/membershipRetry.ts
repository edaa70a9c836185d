// When a failed membership query is asked again: 30 s after the failure, or at once when the
// window gains focus; past the first retry, at most once a minute, so a window that keeps
// gaining focus does not hammer a service that is down.
export const MEMBERSHIP_RETRY_DELAY_MS = 30_000;
export const MEMBERSHIP_RETRY_SPACING_MS = 60_000;

/** The time a retry wished for at `wishedAt` goes out, given when the last retry went out. */
export function membershipRetryAt(wishedAt: number, lastRetryAt: number | null): number {
  return lastRetryAt === null
    ? wishedAt
    : Math.max(wishedAt, lastRetryAt + MEMBERSHIP_RETRY_SPACING_MS);
}
