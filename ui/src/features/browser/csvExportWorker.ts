// The CSV rows of an export built in a Worker, off the page's thread: the page hands over runs
// of whole entries' JSON text, never parsed on its side, one per task and a few ahead of the
// answers; the worker parses a run and answers its rows as they stand inside the export's JSON
// string. The worker runs the bundle's own script (main.tsx), named so
// that it serves this and not the folder analysis.
import { csvRowsRun, type CsvRowsRun } from "./csvExport";

export const CSV_EXPORT_WORKER = "tolvane-csv-export";

// Runs posted and not yet answered: enough to keep the worker busy while the page cuts the next.
const RUNS_IN_FLIGHT = 4;

type CsvExportRequest = { index: number; text: string; rootPath: string };
type CsvExportReply =
  ({ kind: "rows"; index: number } & CsvRowsRun) | { kind: "failed"; message: string };

interface Port {
  onmessage: ((event: MessageEvent) => void) | null;
  postMessage(message: unknown): void;
}

/** The worker's side: each run answered on its own, in the order posted. */
export function serveCsvExport(scope: Port) {
  scope.onmessage = (event) => {
    const { index, text, rootPath } = event.data as CsvExportRequest;
    try {
      const entries = JSON.parse(`[${text}]`) as Parameters<typeof csvRowsRun>[0];
      scope.postMessage({ kind: "rows", index, ...csvRowsRun(entries, rootPath) });
    } catch (error) {
      scope.postMessage({ kind: "failed", message: String(error) });
    }
  };
}

const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** The rows of runs of whole entries' JSON ("{…},{…}"), run by run, in order. */
export function csvRowsInWorker(
  runs: AsyncIterator<string>,
  rootPath: string,
): Promise<CsvRowsRun[]> {
  return new Promise((resolve, reject) => {
    const worker = new Worker(import.meta.url, { type: "module", name: CSV_EXPORT_WORKER });
    const answered: CsvRowsRun[] = [];
    let [posted, received, ended, filling, settled] = [0, 0, false, false, false];
    const finish = (settle: () => void) => {
      if (settled) return;
      settled = true;
      worker.terminate();
      settle();
    };
    const failed = (error: unknown) => finish(() => reject(error));
    // One filler at a time; an answer that comes while it waits for its task is seen by its loop.
    const fill = async () => {
      if (filling) return;
      filling = true;
      try {
        while (!settled && !ended && posted - received < RUNS_IN_FLIGHT) {
          const run = await runs.next();
          if (run.done) {
            ended = true;
            break;
          }
          worker.postMessage({ index: posted, text: run.value, rootPath });
          posted += 1;
          // A post copies its run: one a task.
          await nextTask();
        }
      } finally {
        filling = false;
      }
      if (ended && received === posted) finish(() => resolve(answered));
    };
    worker.onmessage = (event: MessageEvent<CsvExportReply>) => {
      const reply = event.data;
      if (reply.kind === "failed") return failed(new Error(reply.message));
      answered[reply.index] = { json: reply.json, hasRoot: reply.hasRoot };
      received += 1;
      fill().catch(failed);
    };
    worker.onerror = (event) => {
      event.preventDefault();
      failed(new Error(event.message || "The CSV export worker failed."));
    };
    fill().catch(failed);
  });
}
