// HS256 tokens as the sign-in service issues them for the "convex" template. The key lives only
// in this process, so a token signed anywhere else reads as forged.
import { createHmac, randomBytes, timingSafeEqual } from "node:crypto";

const encode = (value) => Buffer.from(JSON.stringify(value)).toString("base64url");

export function makeTokenKey() {
  return randomBytes(32);
}

function signature(key, signed) {
  return createHmac("sha256", key).update(signed).digest();
}

/** A token for `sub`, valid from `iat` to `exp` (seconds since the epoch). */
export function signToken(key, { sub, iat, exp }) {
  const signed = `${encode({ alg: "HS256", typ: "JWT" })}.${encode({ sub, aud: "convex", iat, exp })}`;
  return `${signed}.${signature(key, signed).toString("base64url")}`;
}

function decodePart(part) {
  try {
    const value = JSON.parse(Buffer.from(part, "base64url").toString("utf8"));
    return value && typeof value === "object" && !Array.isArray(value) ? value : null;
  } catch {
    return null;
  }
}

/**
 * Checks a bearer token: {valid, subject, reason}. The subject is read from the payload even
 * when the token is refused, so that the record shows whom a forged token claimed to be.
 */
export function verifyToken(key, token, nowSeconds) {
  const parts = token.split(".");
  if (parts.length !== 3) return { valid: false, subject: null, reason: "malformed token" };
  const [header, payload] = parts.slice(0, 2).map(decodePart);
  const subject = typeof payload?.sub === "string" ? payload.sub : null;
  if (header?.alg !== "HS256" || !payload) {
    return { valid: false, subject, reason: "unsupported token" };
  }
  const expected = signature(key, `${parts[0]}.${parts[1]}`);
  const given = Buffer.from(parts[2], "base64url");
  if (given.length !== expected.length || !timingSafeEqual(given, expected)) {
    return { valid: false, subject, reason: "signature does not match" };
  }
  if (payload.aud !== "convex") return { valid: false, subject, reason: "wrong audience" };
  if (!subject) return { valid: false, subject, reason: "no subject" };
  if (typeof payload.exp !== "number" || payload.exp <= nowSeconds) {
    return { valid: false, subject, reason: "token expired" };
  }
  return { valid: true, subject, reason: null };
}
