// One upload per scan across the windows of this origin: a sync holds a Web Lock named by its
// scan for as long as it runs, and tells the other windows on a broadcast channel when it
// claims or frees one. A second window asking for a held lock is refused at once rather than
// queued, so it never uploads the same scan again afterwards.
const LOCK_PREFIX = "tolvane-cloud-sync:";
const CHANNEL = "tolvane-cloud-sync";
const ABORT_WAIT_MS = 30_000;
const ABORT_POLL_MS = 100;

export type CloudSyncClaimMessage = { claimed: string } | { freed: string } | { abort: string[] };

export const CLAIM_REFUSED = Symbol("claim refused");

let channel: BroadcastChannel | null = null;
const listeners = new Set<(message: CloudSyncClaimMessage) => void>();
// This window's own abort handlers: a channel does not deliver to its own sender.
const localAborts = new Set<(scanIds: readonly string[]) => void>();

function claimChannel(): BroadcastChannel | null {
  if (channel || typeof BroadcastChannel === "undefined") return channel;
  channel = new BroadcastChannel(CHANNEL);
  channel.onmessage = (event: MessageEvent<CloudSyncClaimMessage>) => {
    const message = event.data;
    if ("abort" in message) for (const abort of localAborts) abort(message.abort);
    for (const listener of listeners) listener(message);
  };
  return channel;
}

const post = (message: CloudSyncClaimMessage) => claimChannel()?.postMessage(message);

/** Runs `work` holding the scan's claim; `CLAIM_REFUSED` when another sync holds it. */
export async function withCloudSyncClaim<T>(
  scanId: string,
  work: () => Promise<T>,
): Promise<T | typeof CLAIM_REFUSED> {
  let claimed = false;
  try {
    return await navigator.locks.request(
      LOCK_PREFIX + scanId,
      { ifAvailable: true },
      async (lock) => {
        if (!lock) return CLAIM_REFUSED;
        claimed = true;
        post({ claimed: scanId });
        return work();
      },
    );
  } finally {
    // The lock is free by now: the others may read the scan's final status.
    if (claimed) post({ freed: scanId });
  }
}

/** The scans whose sync runs in any window now. */
export async function claimedCloudSyncIds(): Promise<Set<string>> {
  if (typeof navigator === "undefined" || !navigator.locks) return new Set();
  const { held = [] } = await navigator.locks.query();
  return new Set(
    held
      .map((lock) => lock.name ?? "")
      .filter((name) => name.startsWith(LOCK_PREFIX))
      .map((name) => name.slice(LOCK_PREFIX.length)),
  );
}

/** Hears the other windows' claims, frees and aborts; answers the unsubscribe. */
export function onCloudSyncClaims(listener: (message: CloudSyncClaimMessage) => void) {
  claimChannel();
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** This window's handler for aborts, asked here or by another window. */
export function onCloudSyncAbort(abort: (scanIds: readonly string[]) => void) {
  claimChannel();
  localAborts.add(abort);
  return () => localAborts.delete(abort);
}

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * Aborts the syncs of these scans in every window. A service call in flight cannot be
 * cancelled, so this waits until every claim is free: true then, false after 30 s.
 */
export async function abortCloudSyncs(scanIds: readonly string[]): Promise<boolean> {
  const ids = [...scanIds];
  for (const abort of localAborts) abort(ids);
  post({ abort: ids });
  const deadline = Date.now() + ABORT_WAIT_MS;
  for (;;) {
    const claimed = await claimedCloudSyncIds();
    if (!ids.some((id) => claimed.has(id))) return true;
    if (Date.now() >= deadline) return false;
    await sleep(ABORT_POLL_MS);
  }
}

/** Stops every sync that runs in any window, as a cancel does; answers how many ran. */
export async function abortAllCloudSyncs(): Promise<number> {
  const running = [...(await claimedCloudSyncIds())];
  if (running.length > 0) await abortCloudSyncs(running);
  return running.length;
}
