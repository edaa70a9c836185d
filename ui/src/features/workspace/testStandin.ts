// A workspace stand-in of the test file's own, started before its first test and stopped by
// pid after its last: its address, its control calls, and the function calls it recorded.
// Files run in parallel and each test resets its stand-in, so none may share one. Imported by
// tests only.
import { afterAll, beforeAll } from "vitest";
import {
  spawnWorkspaceStandin,
  type SpawnedWorkspaceStandin,
} from "../../../../tests/workspace-standin/spawn.mjs";

export interface RecordedCall {
  type: "function";
  path: string;
  kind: string;
  format: string;
  args: unknown;
  headers: { convexClient: string | null; origin: string | null };
  authorization: { scheme: string; subject: string | null; valid: boolean } | null;
  status: number;
}

export function testStandin() {
  let started: SpawnedWorkspaceStandin | null = null;
  beforeAll(async () => {
    started = await spawnWorkspaceStandin({ origins: ["tolvane://localhost"] });
  });
  afterAll(() => started?.stop());
  const standin = () => {
    if (!started) throw new Error("The workspace stand-in starts before the file's first test.");
    return started;
  };
  const control = <T = unknown>(name: string, body: object = {}): Promise<T> =>
    standin().control<T>(name, body);
  const calls = async () => {
    const state = await control<{ requests: { type: string }[] }>("state");
    return state.requests.filter((r): r is RecordedCall => r.type === "function");
  };
  const mint = async (userId: string) =>
    (await control<{ token: string }>("mint", { userId })).token;
  return {
    get url() {
      return standin().url;
    },
    control,
    calls,
    mint,
  };
}
