// Every local-storage access goes through here: storage can be missing or refuse (private
// modes, a full quota), and no setting may take the interface down with it.

export function readStorage<T>(key: string, parse: (text: string | null) => T, fallback: T): T {
  try {
    return parse(window.localStorage.getItem(key));
  } catch {
    return fallback;
  }
}

export function writeStorage(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // A failed write keeps the value for this page only.
  }
}
