// The workspace service's client: named queries, mutations and actions over HTTPS with the
// sign-in token. The official HTTP client writes each call (keys sorted, `undefined` left out,
// its own Convex-Client header), reads 560 as a service error, keeps errorData and sends one
// mutation at a time, also after a failure. No call takes an abort signal: callers check
// between calls (`throwIfUploadCancelled`). A 200 answer that is not JSON throws the engine's
// SyntaxError.
import { ConvexHttpClient } from "convex/browser";
import type { FunctionReference } from "convex/server";
import { hostedSettings, NO_WORKSPACE_SERVICE_MESSAGE } from "../../state/hostedSettings";

export type CloudArgs = Readonly<Record<string, unknown>>;

export interface CloudClient {
  query<T = unknown>(path: string, args: CloudArgs): Promise<T>;
  mutation<T = unknown>(path: string, args: CloudArgs): Promise<T>;
  action<T = unknown>(path: string, args: CloudArgs): Promise<T>;
  setToken(token: string | null): void;
}

// The client names functions by reference; a "module:function" text is one.
const named = <Kind extends "query" | "mutation" | "action">(path: string) =>
  path as unknown as FunctionReference<Kind>;

export function createCloudClient(
  token?: string | null,
  address: string = hostedSettings.workspaceUrl,
): CloudClient {
  if (address === "") throw new Error(NO_WORKSPACE_SERVICE_MESSAGE);
  // The address is checked by the hosted settings; the library's own check wants its host names.
  const client = new ConvexHttpClient(address, { skipConvexDeploymentUrlCheck: true });
  const setToken = (value: string | null | undefined) => {
    if (value) client.setAuth(value);
    else client.clearAuth();
  };
  setToken(token);
  return {
    query: (path, args) => client.query(named<"query">(path), args) as Promise<never>,
    mutation: (path, args) => client.mutation(named<"mutation">(path), args) as Promise<never>,
    action: (path, args) => client.action(named<"action">(path), args) as Promise<never>,
    setToken,
  };
}
