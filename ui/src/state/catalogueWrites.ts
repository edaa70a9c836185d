// A deletion holds the catalogue's write lock for as long as it takes, and another writer gives
// up after a few seconds: saves wait here until the running deletions have ended.
let running: Promise<unknown> = Promise.resolve();
let count = 0;

/** Runs `work` after the deletions before it; others wait for it in turn. */
export function runDeletion<T>(work: () => Promise<T>): Promise<T> {
  count += 1;
  const result = running.then(work);
  running = result
    .catch(() => {})
    .finally(() => {
      count -= 1;
    });
  return result;
}

/** Settles once every deletion started so far has ended, however it ended. */
export function afterDeletions(): Promise<void> {
  return count === 0 ? Promise.resolve() : running.then(() => {});
}
