// The Vitest run's workspace stand-in (started by the global set-up): its address, its control
// calls, and the function calls it recorded. Imported by tests only.
import { inject } from "vitest";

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
  const { url, controlKey } = inject("workspaceStandin");
  const control = async <T = unknown>(name: string, body: object = {}): Promise<T> => {
    const response = await fetch(`${url}/__control/${name}`, {
      method: "POST",
      headers: { "X-Control-Key": controlKey, "Content-Type": "application/json" },
      body: JSON.stringify(body),
    });
    if (!response.ok)
      throw new Error(`control ${name}: ${response.status} ${await response.text()}`);
    return (await response.json()) as T;
  };
  const calls = async () => {
    const state = await control<{ requests: { type: string }[] }>("state");
    return state.requests.filter((r): r is RecordedCall => r.type === "function");
  };
  const mint = async (userId: string) =>
    (await control<{ token: string }>("mint", { userId })).token;
  return { url, control, calls, mint };
}
