// The sign-in token for the workspace service: a fixed text, or the sign-in client's token for
// the template "convex", cached for five minutes. A cached token whose expiry (read from the
// token, not verified) is less than 30 s away is fetched again: the cache alone would hand out
// a token the service no longer accepts. Tokens stay in memory only.
import type { CloudClient } from "./cloudClient";

export const CLOUD_TOKEN_MAX_AGE_MS = 300_000;
export const CLOUD_TOKEN_EXPIRY_MARGIN_MS = 30_000;
export const NO_CLOUD_TOKEN_MESSAGE = "Sign in before syncing scanner metadata.";

export interface CloudTokenSource {
  token(force?: boolean): Promise<string>;
}

/** The `exp` claim of a JWT in milliseconds, or null when the token has none. */
export function tokenExpiresAt(token: string): number | null {
  const payload = token.split(".")[1];
  if (!payload) return null;
  try {
    const base64 = payload.replace(/-/g, "+").replace(/_/g, "/");
    const claims: unknown = JSON.parse(atob(base64.padEnd(Math.ceil(base64.length / 4) * 4, "=")));
    const exp = (claims as { exp?: unknown } | null)?.exp;
    return typeof exp === "number" && Number.isFinite(exp) ? exp * 1000 : null;
  } catch {
    return null;
  }
}

export function cloudTokenSource(
  from: string | (() => Promise<string | null | undefined>),
  now: () => number = Date.now,
): CloudTokenSource {
  if (typeof from === "string") {
    return {
      token: async () => {
        if (!from) throw new Error(NO_CLOUD_TOKEN_MESSAGE);
        return from;
      },
    };
  }
  let cached: { token: string; fetchedAt: number } | null = null;
  const stillGood = (entry: { token: string; fetchedAt: number }, at: number) => {
    if (at - entry.fetchedAt >= CLOUD_TOKEN_MAX_AGE_MS) return false;
    const expiresAt = tokenExpiresAt(entry.token);
    return expiresAt === null || expiresAt - at >= CLOUD_TOKEN_EXPIRY_MARGIN_MS;
  };
  return {
    async token(force = false) {
      if (cached && !force && stillGood(cached, now())) return cached.token;
      const token = await from();
      if (!token) throw new Error(NO_CLOUD_TOKEN_MESSAGE);
      cached = { token, fetchedAt: now() };
      return token;
    },
  };
}

/** Sets the client's token to the source's, fetched anew when forced. */
export async function applyCloudToken(
  client: CloudClient,
  source: CloudTokenSource,
  force = false,
): Promise<void> {
  client.setToken(await source.token(force));
}
