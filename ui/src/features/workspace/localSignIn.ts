// The automation build's sign-in, against the local workspace stand-in's JSON endpoints. The
// page keeps {userId, sessionId}; every token is asked for anew and kept in memory only.
import type { LocalSignInRecord } from "../../state/localSignInRecord";

async function postAuth(address: string, endpoint: string, body: object): Promise<Response> {
  return fetch(`${address}${endpoint}`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body),
  });
}

async function answerOf(response: Response, endpoint: string): Promise<Record<string, unknown>> {
  if (!response.ok) throw new Error(`Sign-in failed (${endpoint}: ${response.status}).`);
  const answer: unknown = await response.json();
  return typeof answer === "object" && answer !== null ? (answer as Record<string, unknown>) : {};
}

function sessionOf(answer: Record<string, unknown>): LocalSignInRecord | null {
  const { userId, sessionId } = answer;
  return typeof userId === "string" && userId && typeof sessionId === "string" && sessionId
    ? { userId, sessionId }
    : null;
}

/** The stored session if the service still knows it; any failure reads as signed out. */
export async function restoreLocalSession(
  address: string,
  stored: LocalSignInRecord | null,
): Promise<LocalSignInRecord | null> {
  try {
    const response = await postAuth(address, "/auth/session", {
      sessionId: stored?.sessionId ?? null,
    });
    return sessionOf(await answerOf(response, "/auth/session"));
  } catch {
    return null;
  }
}

export async function signInLocally(address: string, userId: string): Promise<LocalSignInRecord> {
  const response = await postAuth(address, "/auth/sign-in", { userId });
  const session = sessionOf(await answerOf(response, "/auth/sign-in"));
  if (!session) throw new Error("Sign-in failed (/auth/sign-in: no session).");
  return session;
}

/** A fresh token for the template "convex"; null once the session has ended (401). */
export async function localSessionToken(
  address: string,
  sessionId: string,
): Promise<string | null> {
  const response = await postAuth(address, "/auth/token", { sessionId, template: "convex" });
  if (response.status === 401) return null;
  const { token } = await answerOf(response, "/auth/token");
  return typeof token === "string" && token ? token : null;
}

export async function signOutLocally(address: string, sessionId: string): Promise<void> {
  await postAuth(address, "/auth/sign-out", { sessionId });
}
