import { describe, expect, it } from "vitest";
import { CLOUD_TOKEN_MAX_AGE_MS, cloudTokenSource, tokenExpiresAt } from "./cloudToken";

const MINUTE = 60_000;

// An unsigned JWT: the source only reads `exp`, never verifies.
function jwt(claims: object): string {
  const part = (value: object) => btoa(JSON.stringify(value)).replace(/=+$/, "");
  return `${part({ alg: "HS256" })}.${part(claims)}.signature`;
}

function clockedSource(answers: (string | null)[]) {
  let now = 1_000_000_000_000;
  let fetches = 0;
  const source = cloudTokenSource(
    async () => answers[fetches++] ?? null,
    () => now,
  );
  return {
    source,
    advance: (ms: number) => (now += ms),
    fetches: () => fetches,
    now: () => now,
  };
}

describe("cloudTokenSource", () => {
  it.each([
    { name: "4 minutes old is reused", after: 4 * MINUTE, force: false, fetches: 1 },
    { name: "6 minutes old is fetched again", after: 6 * MINUTE, force: false, fetches: 2 },
    {
      name: "exactly the maximum age is fetched again",
      after: CLOUD_TOKEN_MAX_AGE_MS,
      force: false,
      fetches: 2,
    },
    { name: "a forced request always fetches", after: 0, force: true, fetches: 2 },
  ])("a cached token $name", async ({ after, force, fetches }) => {
    const clock = clockedSource(["first", "second"]);
    expect(await clock.source.token()).toBe("first");
    clock.advance(after);
    expect(await clock.source.token(force)).toBe(fetches === 1 ? "first" : "second");
    expect(clock.fetches()).toBe(fetches);
  });

  it("fetches a cached token again when its exp is under 30 s away", async () => {
    let now = 1_700_000_000_000;
    const tokens = [jwt({ exp: now / 1000 + 40 }), jwt({ exp: now / 1000 + 3600 })];
    let fetches = 0;
    const source = cloudTokenSource(
      async () => tokens[fetches++]!,
      () => now,
    );
    await source.token();
    now += 5_000; // 35 s left: reused
    expect(await source.token()).toBe(tokens[0]);
    now += 25_000; // 10 s left: fetched again
    expect(await source.token()).toBe(tokens[1]);
    expect(fetches).toBe(2);
  });

  it("never fetches a fixed token, whatever its age or the force flag", async () => {
    const source = cloudTokenSource(jwt({ exp: 1 }));
    expect(await source.token(true)).toBe(await source.token());
  });

  it.each([null, ""])("an empty answer (%j) asks to sign in and caches nothing", async (empty) => {
    const clock = clockedSource([empty, "later"]);
    await expect(clock.source.token()).rejects.toThrow("Sign in before syncing scanner metadata.");
    expect(await clock.source.token()).toBe("later");
  });
});

describe("tokenExpiresAt", () => {
  it.each([
    { token: jwt({ exp: 1700000000 }), expected: 1700000000000 },
    { token: jwt({ sub: "u" }), expected: null },
    { token: jwt({ exp: "soon" }), expected: null },
    { token: "not-a-jwt", expected: null },
    { token: "a.%%%.c", expected: null },
  ])("$token → $expected", ({ token, expected }) => {
    expect(tokenExpiresAt(token)).toBe(expected);
  });
});
