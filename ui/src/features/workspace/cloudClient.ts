// The workspace service's client: named queries, mutations and actions over HTTPS with the
// sign-in token. The official HTTP client writes each call (keys sorted, `undefined` left out,
// its own Convex-Client header), reads 560 as a service error, keeps errorData and sends one
// mutation at a time, also after a failure. No call takes an abort signal: callers check
// between calls (`throwIfUploadCancelled`). Every answer is read here first, so that a gateway's
// page, a failed status or a body outside the protocol fails as a CloudCallError with one
// sentence for the user and the raw text kept for the console.
import { ConvexHttpClient } from "convex/browser";
import type { FunctionReference } from "convex/server";
import { hostedSettings, NO_WORKSPACE_SERVICE_MESSAGE } from "../../state/hostedSettings";
import { CloudCallError, httpFailureMessage, isRecord, unreadableAnswer } from "./cloudErrors";

export type CloudArgs = Readonly<Record<string, unknown>>;

export interface CloudClient {
  query<T = unknown>(path: string, args: CloudArgs): Promise<T>;
  mutation<T = unknown>(path: string, args: CloudArgs): Promise<T>;
  action<T = unknown>(path: string, args: CloudArgs): Promise<T>;
  setToken(token: string | null): void;
}

// The service's status for a function's own failure; its body is a protocol answer.
const SERVICE_ERROR_STATUS = 560;

const isServiceError = (body: unknown): body is { errorMessage: string; errorData?: unknown } =>
  isRecord(body) && body.status === "error" && typeof body.errorMessage === "string";

const isProtocolAnswer = (body: unknown) =>
  isServiceError(body) || (isRecord(body) && body.status === "success" && "value" in body);

function parsedOrUndefined(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

/**
 * The fetch the library calls: an answer outside the protocol throws here; a protocol answer
 * goes on parsed once. The library reads only ok, status, text() and json() of a response.
 */
async function readingFetch(input: RequestInfo | URL, init?: RequestInit): Promise<Response> {
  const response = await fetch(input, init);
  const text = await response.text();
  const body = parsedOrUndefined(text);
  if (!response.ok && response.status !== SERVICE_ERROR_STATUS) {
    // A failed status whose body is the protocol's error speaks as the service.
    if (isServiceError(body)) {
      throw new CloudCallError("service", body.errorMessage, text, body.errorData);
    }
    throw new CloudCallError(
      "http",
      httpFailureMessage(response.status, response.statusText),
      text,
    );
  }
  if (!isProtocolAnswer(body)) throw unreadableAnswer(text);
  const read = {
    ok: response.ok,
    status: response.status,
    text: async () => text,
    json: async () => body,
  };
  return read as unknown as Response;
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
  const client = new ConvexHttpClient(address, {
    skipConvexDeploymentUrlCheck: true,
    fetch: readingFetch,
  });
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
