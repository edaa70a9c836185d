// How a cancelled upload surfaces: every abort of a sync's signal ends as this one error, so the
// callers tell a cancellation from a failure by its type alone.
export class UploadCancelledError extends Error {
  constructor(message = "Upload cancelled.") {
    super(message);
    this.name = "UploadCancelledError";
  }
}

export function throwIfUploadCancelled(signal: AbortSignal | undefined): void {
  if (signal?.aborted) throw new UploadCancelledError();
}
