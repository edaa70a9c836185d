// The automation build's local sign-in keeps which user and session it signed in with, so a
// reload or a relaunch stays signed in. Never a token: tokens live in memory only.
import { readStorage, writeStorage } from "./storage";

export const LOCAL_SIGN_IN_KEY = "tolvane-local-sign-in-v1";

export interface LocalSignInRecord {
  userId: string;
  sessionId: string;
}

export function parseLocalSignInRecord(text: string | null): LocalSignInRecord | null {
  if (text === null) return null;
  try {
    const record: unknown = JSON.parse(text);
    if (typeof record !== "object" || record === null) return null;
    const { userId, sessionId } = record as Record<string, unknown>;
    if (typeof userId !== "string" || typeof sessionId !== "string") return null;
    return userId && sessionId ? { userId, sessionId } : null;
  } catch {
    return null;
  }
}

export const readLocalSignInRecord = () =>
  readStorage(LOCAL_SIGN_IN_KEY, parseLocalSignInRecord, null);

export function writeLocalSignInRecord(record: LocalSignInRecord | null): void {
  if (record === null) {
    try {
      window.localStorage.removeItem(LOCAL_SIGN_IN_KEY);
    } catch {
      // Then the next start finds the session ended.
    }
    return;
  }
  writeStorage(
    LOCAL_SIGN_IN_KEY,
    JSON.stringify({ userId: record.userId, sessionId: record.sessionId }),
  );
}
