// The folder analysis in a Worker, off the page's thread. The worker runs the bundle's own script
// (main.tsx branches on its global), as the asset table holds one script and the policy allows
// no other source. The page hands over runs of whole entries (cut from a text it holds, or
// catalogue pages), a few ahead of what the worker has taken and one per task: the worker never
// holds the whole list, and the page's thread copies one run of about a megabyte at a time.
import type { FolderDuplicateGroup } from "./folderAnalysis";
import { ENTRY_RUN_CHARS, FolderAnalysis, scanResultEntryRuns } from "./folderAnalysis";

// Runs posted and not yet taken: enough to keep the worker busy while the page reads the next.
const RUNS_IN_FLIGHT = 4;

/**
 * Page to worker. `pass` 1 sends the entries again after the worker found them out of path
 * order; a run of an earlier pass is dropped.
 */
export type FolderGroupsRequest =
  { kind: "entries"; pass: number; text: string } | { kind: "end"; pass: number };

/** Worker to page. */
export type FolderGroupsReply =
  | { kind: "taken"; pass: number }
  | { kind: "unsorted" }
  | { kind: "groups"; groups: FolderDuplicateGroup[] }
  | { kind: "failed"; message: string };

/** The worker's side: one analysis per worker, fed the runs of the current pass in order. */
export class FolderGroupsReceiver {
  private analysis = new FolderAnalysis(true);
  private pass = 0;

  async receive(request: FolderGroupsRequest): Promise<FolderGroupsReply | null> {
    if (request.pass !== this.pass) return null;
    try {
      if (request.kind === "end") {
        return { kind: "groups", groups: (await this.analysis.groups())! };
      }
      const entries = JSON.parse(`[${request.text}]`) as Parameters<FolderAnalysis["add"]>[0];
      if (!this.analysis.add(entries)) {
        this.analysis = new FolderAnalysis(false);
        this.pass += 1;
        return { kind: "unsorted" };
      }
      await this.analysis.settle();
      return { kind: "taken", pass: this.pass };
    } catch (error) {
      return { kind: "failed", message: String(error) };
    }
  }
}

interface AnalysisPort {
  onmessage: ((event: MessageEvent) => void) | null;
  postMessage(message: unknown): void;
}

/** Serves the analysis on the worker's global scope; requests are taken one at a time. */
export function serveFolderGroups(scope: AnalysisPort) {
  const receiver = new FolderGroupsReceiver();
  let queue = Promise.resolve();
  scope.onmessage = (event) => {
    queue = queue.then(async () => {
      const reply = await receiver.receive(event.data as FolderGroupsRequest);
      if (reply) scope.postMessage(reply);
    });
  };
}

/** Whether this thread is the analysis worker: a worker has no window. */
export const isFolderGroupsWorker = () => typeof window === "undefined";

export const canStartFolderGroupsWorker = () =>
  typeof Worker !== "undefined" && typeof window !== "undefined";

/** Runs of whole entries' JSON ("{…},{…}") in path order, read again from the start per call. */
export type EntryRuns = () => AsyncIterator<string>;

/** The runs of a result's text, cut as they are asked for. */
export function textEntryRuns(text: string, runChars = ENTRY_RUN_CHARS): EntryRuns {
  return async function* () {
    const runs = scanResultEntryRuns(text, { chars: runChars });
    for (let run = runs.next(); !run.done; run = runs.next()) yield run.value;
  };
}

const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** How the analysis ended: its groups or the reason it failed. */
export type FolderGroupsOutcome = { groups: FolderDuplicateGroup[] } | { failed: string };

/** The page's side: posts runs as the worker takes them, a few ahead. */
export class FolderGroupsSender {
  private pass = 0;
  private runs: AsyncIterator<string>;
  private inFlight = 0;
  private ended = false;
  private filling = false;

  constructor(
    private readonly entryRuns: EntryRuns,
    private readonly post: (request: FolderGroupsRequest) => void,
  ) {
    this.runs = entryRuns();
  }

  start(): Promise<void> {
    return this.fill();
  }

  /** Takes a reply; answers the outcome once there is one. */
  async answer(reply: FolderGroupsReply): Promise<FolderGroupsOutcome | null> {
    switch (reply.kind) {
      case "taken":
        if (reply.pass !== this.pass) return null;
        this.inFlight -= 1;
        await this.fill();
        return null;
      case "unsorted":
        this.pass += 1;
        this.runs = this.entryRuns();
        [this.inFlight, this.ended] = [0, false];
        await this.fill();
        return null;
      case "groups":
        return { groups: reply.groups };
      case "failed":
        return { failed: reply.message };
    }
  }

  // One filler at a time; a reply that comes while it waits for a run is seen by its loop.
  private async fill() {
    if (this.filling) return;
    this.filling = true;
    try {
      while (!this.ended && this.inFlight < RUNS_IN_FLIGHT) {
        const [pass, runs] = [this.pass, this.runs];
        const run = await runs.next();
        if (pass !== this.pass) continue;
        if (run.done) {
          this.ended = true;
          this.post({ kind: "end", pass });
        } else {
          this.inFlight += 1;
          this.post({ kind: "entries", pass, text: run.value });
          // A post copies its run, up to tens of milliseconds on a busy machine: one a task.
          await nextTask();
        }
      }
    } finally {
      this.filling = false;
    }
  }
}

/** The groups of runs of entries from a new worker; null when `signal` aborts first. */
export function folderGroupsInWorker(
  entryRuns: EntryRuns,
  signal?: AbortSignal,
): Promise<FolderDuplicateGroup[] | null> {
  if (signal?.aborted) return Promise.resolve(null);
  return new Promise((resolve, reject) => {
    const worker = new Worker(import.meta.url, { type: "module" });
    let settled = false;
    const finish = (settle: () => void) => {
      if (settled) return;
      settled = true;
      worker.terminate();
      signal?.removeEventListener("abort", abort);
      settle();
    };
    const abort = () => finish(() => resolve(null));
    signal?.addEventListener("abort", abort);
    const failed = (error: unknown) => finish(() => reject(error));
    const sender = new FolderGroupsSender(entryRuns, (request) => {
      if (!settled) worker.postMessage(request);
    });
    worker.onmessage = (event: MessageEvent<FolderGroupsReply>) => {
      sender.answer(event.data).then((outcome) => {
        if (outcome === null) return;
        if ("groups" in outcome) finish(() => resolve(outcome.groups));
        else failed(new Error(outcome.failed));
      }, failed);
    };
    worker.onerror = (event) => {
      event.preventDefault();
      failed(new Error(event.message || "The folder analysis worker failed."));
    };
    sender.start().catch(failed);
  });
}
