// The running syncs of one window: their pause reasons, the waiter that wakes each paused one
// and an abort controller per scan. A pause takes effect at the sync's next pause point, so the
// batch in flight finishes first. Plain bookkeeping: recording statuses and showing texts is the
// caller's part, told by what each call answers.
import { throwIfUploadCancelled, UploadCancelledError } from "./cloudErrors";
import type { CloudSyncPauseReason } from "./syncMessages";

export interface CloudSyncPauseController {
  waitIfPaused(signal?: AbortSignal): Promise<void>;
}

/** What a resume did: the reason was not held, others still hold the sync, or it goes on. */
export type CloudSyncResume = "not-held" | "still-paused" | "released";

export class CloudSyncRuns {
  // In start order: the first one is the sync the status bar offers to pause.
  private readonly running = new Set<string>();
  private readonly reasons = new Map<string, Set<CloudSyncPauseReason>>();
  private readonly waiters = new Map<string, () => void>();
  // One per scan, so that ending or aborting one sync never touches another's.
  private readonly controllers = new Map<string, AbortController>();

  /** `onChange` hears every change of the running or paused syncs. */
  constructor(private readonly onChange: () => void = () => {}) {}

  /** False when the scan's sync runs already. */
  begin(scanId: string): boolean {
    if (this.running.has(scanId)) return false;
    this.running.add(scanId);
    this.onChange();
    return true;
  }

  /** A new controller for the scan's sync, its signal the one the sync watches. */
  abortController(scanId: string): AbortController {
    const controller = new AbortController();
    this.controllers.set(scanId, controller);
    return controller;
  }

  /** The sync ended: its controller, waiter and pause reasons go, and it stops running. */
  finish(scanId: string) {
    this.controllers.delete(scanId);
    this.waiters.delete(scanId);
    this.reasons.delete(scanId);
    this.running.delete(scanId);
    this.onChange();
  }

  /** Aborts the syncs of these scans that run here; answers the ones aborted. */
  abort(scanIds: readonly string[]): string[] {
    const aborted: string[] = [];
    for (const scanId of scanIds) {
      const controller = this.controllers.get(scanId);
      if (!controller) continue;
      controller.abort();
      aborted.push(scanId);
    }
    return aborted;
  }

  isRunning(scanId: string): boolean {
    return this.running.has(scanId);
  }

  runningIds(): string[] {
    return [...this.running];
  }

  pausedIds(): string[] {
    return [...this.reasons.keys()];
  }

  isPaused(scanId: string): boolean {
    return this.reasons.has(scanId);
  }

  isPausedByLocalWorkOnly(scanId: string): boolean {
    const reasons = this.reasons.get(scanId);
    return reasons?.size === 1 && reasons.has("local-work");
  }

  /** False when the sync does not run or holds the reason already. */
  pause(scanId: string, reason: CloudSyncPauseReason): boolean {
    if (!this.running.has(scanId)) return false;
    let reasons = this.reasons.get(scanId);
    if (reasons?.has(reason)) return false;
    if (!reasons) this.reasons.set(scanId, (reasons = new Set()));
    reasons.add(reason);
    this.onChange();
    return true;
  }

  resume(scanId: string, reason: CloudSyncPauseReason): CloudSyncResume {
    const reasons = this.reasons.get(scanId);
    if (!reasons?.delete(reason)) return "not-held";
    if (reasons.size > 0) return "still-paused";
    this.reasons.delete(scanId);
    const wake = this.waiters.get(scanId);
    this.waiters.delete(scanId);
    this.onChange();
    wake?.();
    return "released";
  }

  /** The user's pause toggle: a sync held by the user resumes, any other is paused by the user. */
  togglePause(scanId: string): "paused" | CloudSyncResume | null {
    if (!this.running.has(scanId)) return null;
    if (this.reasons.get(scanId)?.has("user")) return this.resume(scanId, "user");
    this.pause(scanId, "user");
    return "paused";
  }

  /**
   * While a scan or a thumbnail job runs every running sync is held for local work; once
   * neither runs, that reason goes. Call on each change of either; answers what changed.
   */
  applyLocalWork(localWorkRuns: boolean): { paused: string[]; released: string[] } {
    const paused: string[] = [];
    const released: string[] = [];
    for (const scanId of this.running) {
      if (localWorkRuns) {
        if (this.pause(scanId, "local-work")) paused.push(scanId);
      } else if (this.resume(scanId, "local-work") === "released") {
        released.push(scanId);
      }
    }
    return { paused, released };
  }

  /**
   * A pause point: at once without pause reasons, else `onWait` (told whether local work holds
   * the sync) and a wait for the resume. An abort ends it with `UploadCancelledError`.
   */
  async waitIfPaused(
    scanId: string,
    signal: AbortSignal | undefined,
    onWait: (localWork: boolean) => void = () => {},
  ): Promise<void> {
    throwIfUploadCancelled(signal);
    for (let reasons = this.reasons.get(scanId); reasons; reasons = this.reasons.get(scanId)) {
      onWait(reasons.has("local-work"));
      await new Promise<void>((resolve, reject) => {
        const wake = () => {
          signal?.removeEventListener("abort", cancel);
          resolve();
        };
        const cancel = () => {
          if (this.waiters.get(scanId) === wake) this.waiters.delete(scanId);
          reject(new UploadCancelledError());
        };
        this.waiters.set(scanId, wake);
        signal?.addEventListener("abort", cancel, { once: true });
        // `onWait` may have aborted already: no abort event comes then.
        if (signal?.aborted) cancel();
      });
      throwIfUploadCancelled(signal);
    }
  }

  /** The pause controller handed to one sync. */
  pauseController(scanId: string, onWait?: (localWork: boolean) => void): CloudSyncPauseController {
    return { waitIfPaused: (signal) => this.waitIfPaused(scanId, signal, onWait) };
  }
}
