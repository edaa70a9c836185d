// A local stand-in of the hosted services on one loopback port: the workspace service's HTTP
// function protocol (/api/query, /api/mutation, /api/action), the local sign-in endpoints
// (/auth/...), signed upload addresses (/upload/...), the web host (/host/...) and the control
// API for tests (/__control/..., see control.mjs). CORS headers go to the listed origins only.
import { createHash, randomBytes, randomUUID } from "node:crypto";
import { createServer } from "node:http";
import { FUNCTIONS, FunctionError, checkArguments, firstDollarKey, refuse } from "./functions.mjs";
import { handleControl, resetStandin, takeFault, waitIfHeld } from "./control.mjs";
import { makeTokenKey, signToken, verifyToken } from "./tokens.mjs";

const API_BODY_LIMIT = 32 * 1024 * 1024;
const UPLOAD_BODY_LIMIT = 256 * 1024 * 1024;
const KINDS = { "/api/query": "query", "/api/mutation": "mutation", "/api/action": "action" };
const FORMAT = "convex_encoded_json";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

class TooLarge extends Error {}

function readBody(request, limit) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    request.on("data", (chunk) => {
      size += chunk.length;
      if (size > limit) {
        reject(new TooLarge());
        request.destroy();
        return;
      }
      chunks.push(chunk);
    });
    request.on("end", () => resolve(Buffer.concat(chunks)));
    request.on("error", reject);
  });
}

export function checkOrigins(origins) {
  for (const origin of origins) {
    // A wildcard or the opaque "null" origin would let any page call the service.
    if (origin === "*" || origin === "null" || !/^[a-z][a-z0-9+.-]*:\/\/[^/\s]+$/i.test(origin)) {
      throw new Error(`Not an origin: ${origin}`);
    }
  }
}

/** Starts the stand-in; answers {url, controlKey, close()}. */
export async function startWorkspaceStandin({ origins }) {
  checkOrigins(origins);
  const s = {
    controlKey: randomBytes(24).toString("hex"),
    tokenKey: makeTokenKey(),
    nextHoldId: 1,
    releasing: new Set(),
    url: "",
  };
  resetStandin(s);

  const corsHeaders = (request) => {
    const origin = request.headers.origin;
    if (!origin || !origins.includes(origin)) return {};
    return {
      "Access-Control-Allow-Origin": origin,
      "Access-Control-Allow-Methods": "GET, POST, PUT, OPTIONS",
      "Access-Control-Allow-Headers": "Authorization, Content-Type, Convex-Client",
      "Access-Control-Max-Age": "600",
      Vary: "Origin",
    };
  };

  function record(entry, started) {
    const elapsed = Number(process.hrtime.bigint() - started) / 1e6 - (entry.waitedMs ?? 0);
    const b = s.benchmark;
    if (b.on) {
      b.requests += 1;
      const path = entry.type === "function" ? entry.path : (entry.endpoint ?? entry.type);
      b.byPath[path] = (b.byPath[path] ?? 0) + 1;
      b.handlingMsByPath[path] = (b.handlingMsByPath[path] ?? 0) + elapsed;
      b.handlingMs += elapsed;
      b.maxHandlingMs = Math.max(b.maxHandlingMs, elapsed);
      return;
    }
    delete entry.waitedMs;
    s.records.push(entry);
  }

  // Delay, hold and drop faults of one target; true when the connection was dropped.
  async function applyFaults(target, path, request, entry) {
    const waitStart = Date.now();
    const delay = takeFault(s.faults.delays, target, path);
    if (delay) await sleep(delay.ms);
    await waitIfHeld(s, target, path, request.socket);
    entry.waitedMs = Date.now() - waitStart;
    if (takeFault(s.faults.drops, target, path)) {
      request.socket.destroy();
      return true;
    }
    return false;
  }

  function send(response, request, status, body, headers = {}) {
    const json = typeof body === "string" || Buffer.isBuffer(body) ? null : JSON.stringify(body);
    response.writeHead(status, {
      ...corsHeaders(request),
      "Content-Type": json !== null ? "application/json" : "text/plain; charset=utf-8",
      ...headers,
    });
    response.end(json ?? body);
  }

  function authorization(header) {
    if (header === undefined) return null;
    const [scheme, ...rest] = header.split(" ");
    const token = rest.join(" ");
    if (scheme !== "Bearer" || !token)
      return { scheme, subject: null, valid: false, reason: "no bearer token" };
    const check = verifyToken(s.tokenKey, token, Math.floor(Date.now() / 1000));
    return { scheme, subject: check.subject, valid: check.valid, reason: check.reason };
  }

  async function handleFunction(request, response, kind, bodyText, entry) {
    let body;
    try {
      body = JSON.parse(bodyText);
    } catch {
      entry.status = 400;
      return send(response, request, 400, "The request body is not JSON.");
    }
    entry.path = body?.path ?? null;
    entry.format = body?.format ?? null;
    entry.args = body?.args ?? null;
    const auth = authorization(request.headers.authorization);
    entry.authorization = auth && { scheme: auth.scheme, subject: auth.subject, valid: auth.valid };
    if (await applyFaults("function", entry.path, request, entry)) return;
    const answer = (status, value) => {
      entry.status = status;
      send(response, request, status, value);
    };
    if (auth && !auth.valid) {
      return answer(401, `Unauthenticated: ${auth.reason}.`);
    }
    const injected = takeFault(s.faults.functions, "function", entry.path);
    if (injected?.body !== undefined) {
      entry.status = injected.status ?? 200;
      return send(response, request, entry.status, String(injected.body), {
        "Content-Type": injected.contentType ?? "text/html",
      });
    }
    const logLines = [];
    try {
      const fn = checkRequest(request, body, kind);
      const [args] = body.args;
      if (injected)
        throw new FunctionError(injected.errorMessage ?? "Injected failure.", injected.errorData);
      if (!auth) throw new FunctionError("Unauthenticated");
      const context = {
        userId: auth.subject,
        data: s.data,
        faults: s.faults,
        now: Date.now(),
        log: (line) => logLines.push(`[LOG] ${line}`),
        issueUpload,
      };
      const value = fn.run(context, args) ?? null;
      answer(200, { status: "success", value, logLines });
    } catch (error) {
      if (!(error instanceof FunctionError)) throw error;
      const failure = { status: "error", errorMessage: error.message, logLines };
      if (error.data !== undefined) failure.errorData = error.data;
      answer(injected?.status ?? 560, failure);
    }
  }

  // The refusals, in the order a request is read: header, format, arguments, function, keys.
  function checkRequest(request, body, kind) {
    if (!request.headers["convex-client"]) throw refuse("Convex-Client", "header missing");
    if (body?.format !== FORMAT) throw refuse("format", `expected "${FORMAT}"`);
    const args = body.args;
    if (
      !Array.isArray(args) ||
      args.length !== 1 ||
      !args[0] ||
      typeof args[0] !== "object" ||
      Array.isArray(args[0])
    ) {
      throw refuse("args", "expected a list holding one object");
    }
    const fn =
      typeof body.path === "string" && Object.hasOwn(FUNCTIONS, body.path)
        ? FUNCTIONS[body.path]
        : null;
    if (!fn) throw refuse("path", `no function ${JSON.stringify(body.path)}`);
    if (fn.kind !== kind) throw refuse("path", `${body.path} is a ${fn.kind}, not a ${kind}`);
    const tagged = firstDollarKey(args[0]);
    if (tagged) throw refuse(tagged, "tagged values are not accepted");
    checkArguments(fn, args[0]);
    return fn;
  }

  function issueUpload(r2Key, contentType) {
    const id = randomBytes(16).toString("hex");
    s.uploads.set(id, { r2Key, contentType, method: "PUT", used: false });
    return { uploadUrl: `${s.url}/upload/${id}`, method: "PUT", r2Key };
  }

  async function handleUpload(request, response, id, entry) {
    const upload = s.uploads.get(id);
    entry.r2Key = upload?.r2Key ?? null;
    const bytes = await readBody(request, UPLOAD_BODY_LIMIT);
    entry.size = bytes.length;
    entry.sha256 = createHash("sha256").update(bytes).digest("hex");
    if (await applyFaults("upload", entry.r2Key, request, entry)) return;
    const answer = (status, text) => {
      entry.status = status;
      send(response, request, status, text);
    };
    if (!upload) return answer(404, "No such upload address.");
    // An injected status leaves the address usable, as a retry of the same address expects.
    if (s.faults.uploadStatuses.length)
      return answer(s.faults.uploadStatuses.shift(), "Injected upload failure.");
    if (upload.used) return answer(403, "This upload address was already used.");
    if (request.method !== upload.method)
      return answer(403, "The signature does not match the method.");
    if (entry.contentType !== upload.contentType) {
      return answer(403, "The signature does not match the content type.");
    }
    upload.used = true;
    s.objects.set(upload.r2Key, { contentType: upload.contentType, bytes });
    answer(200, "");
  }

  async function handleHost(request, response, rest, entry) {
    let key;
    try {
      key = rest.split("/").map(decodeURIComponent).join("/");
    } catch {
      entry.status = 400;
      return send(response, request, 400, "The key is not encoded properly.");
    }
    entry.key = key;
    if (await applyFaults("host", key, request, entry)) return;
    const hash = key.indexOf("#");
    const objectKey = hash < 0 ? key : key.slice(0, hash);
    const object = s.objects.get(objectKey);
    const answer = (status, body, headers) => {
      entry.status = status;
      send(response, request, status, body, headers);
    };
    if (!object) return answer(404, "No such object.");
    if (hash < 0) return answer(200, object.bytes, { "Content-Type": object.contentType });
    // A pack item: format, length and offset name its byte range in the pack.
    const item = new URLSearchParams(key.slice(hash + 1));
    const whole = (name) => (/^\d+$/.test(item.get(name) ?? "") ? Number(item.get(name)) : NaN);
    const offset = whole("offset");
    const length = whole("length");
    if (!(offset + length <= object.bytes.length))
      return answer(416, "The item lies outside the pack.");
    const type = item.get("format") === "jpg" ? "image/jpeg" : "application/octet-stream";
    answer(200, object.bytes.subarray(offset, offset + length), { "Content-Type": type });
  }

  async function handleAuth(request, response, endpoint, bodyText, entry) {
    if (await applyFaults("auth", endpoint, request, entry)) return;
    const answer = (status, value) => {
      entry.status = status;
      send(response, request, status, value);
    };
    let body;
    try {
      body = JSON.parse(bodyText || "{}");
    } catch {
      return answer(400, { error: "The request body is not JSON." });
    }
    const sessionUser =
      typeof body?.sessionId === "string" ? s.sessions.get(body.sessionId) : undefined;
    switch (endpoint) {
      case "/auth/session":
        return answer(
          200,
          sessionUser ? { userId: sessionUser, sessionId: body.sessionId } : { userId: null },
        );
      case "/auth/sign-in": {
        if (typeof body?.userId !== "string" || !body.userId.trim()) {
          return answer(400, { error: "A user id is needed." });
        }
        const sessionId = randomUUID();
        s.sessions.set(sessionId, body.userId);
        return answer(200, { userId: body.userId, sessionId });
      }
      case "/auth/token": {
        if (!sessionUser) return answer(401, { error: "No such session." });
        if (body.template !== "convex") return answer(400, { error: "No such template." });
        const iat = Math.floor(Date.now() / 1000);
        return answer(200, {
          token: signToken(s.tokenKey, { sub: sessionUser, iat, exp: iat + s.tokenLifetimeS }),
        });
      }
      case "/auth/sign-out":
        if (typeof body?.sessionId === "string") s.sessions.delete(body.sessionId);
        return answer(200, {});
      default:
        return answer(404, { error: "No such endpoint." });
    }
  }

  async function route(request, response) {
    const started = process.hrtime.bigint();
    const { pathname } = new URL(request.url, "http://127.0.0.1");
    if (pathname.startsWith("/__control/")) {
      const text = (await readBody(request, API_BODY_LIMIT)).toString("utf8");
      const [status, value] = handleControl(
        s,
        pathname.slice("/__control/".length),
        request.headers,
        text,
      );
      response.writeHead(status, { "Content-Type": "application/json" });
      response.end(JSON.stringify(value));
      return;
    }
    // WebKit preflights POST and PUT; only listed origins get the CORS headers.
    if (request.method === "OPTIONS") {
      send(response, request, 204, "");
      return record({ type: "preflight", method: request.method, path: pathname }, started);
    }
    const origin = request.headers.origin ?? null;
    if (request.method === "POST" && Object.hasOwn(KINDS, pathname)) {
      const kind = KINDS[pathname];
      const entry = {
        type: "function",
        path: null,
        kind,
        format: null,
        args: null,
        headers: { convexClient: request.headers["convex-client"] ?? null, origin },
        authorization: null,
        status: null,
      };
      const text = (await readBody(request, API_BODY_LIMIT)).toString("utf8");
      await handleFunction(request, response, kind, text, entry);
      return record(entry, started);
    }
    if (request.method === "POST" && pathname.startsWith("/auth/")) {
      const entry = { type: "auth", endpoint: pathname, origin, status: null };
      const text = (await readBody(request, API_BODY_LIMIT)).toString("utf8");
      await handleAuth(request, response, pathname, text, entry);
      return record(entry, started);
    }
    if (pathname.startsWith("/upload/")) {
      const entry = {
        type: "upload",
        method: request.method,
        path: pathname,
        r2Key: null,
        contentType: request.headers["content-type"] ?? null,
        // Only whether one came: a signed upload must carry none.
        authorization: request.headers.authorization !== undefined,
        size: 0,
        sha256: null,
        status: null,
        closedBeforeAnswer: false,
      };
      // A client that gives up (an aborted fetch) closes the connection before the answer.
      response.once("close", () => {
        if (!response.writableFinished) entry.closedBeforeAnswer = true;
      });
      await handleUpload(request, response, pathname.slice("/upload/".length), entry);
      return record(entry, started);
    }
    if ((request.method === "GET" || request.method === "HEAD") && pathname.startsWith("/host/")) {
      const entry = { type: "host", key: null, status: null };
      // The raw path: its encoded "#", "=" and "&" belong to the key.
      await handleHost(request, response, request.url.split("?")[0].slice("/host/".length), entry);
      return record(entry, started);
    }
    send(response, request, 404, "Not found.");
  }

  const server = createServer((request, response) => {
    route(request, response).catch((error) => {
      if (response.headersSent || request.socket.destroyed) return;
      const status = error instanceof TooLarge ? 413 : 500;
      send(
        response,
        request,
        status,
        status === 413 ? "The body is too large." : `Stand-in failure: ${error.stack}`,
      );
    });
  });
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", resolve);
  });
  s.url = `http://127.0.0.1:${server.address().port}`;
  return {
    url: s.url,
    controlKey: s.controlKey,
    close: () =>
      new Promise((resolve) => {
        resetStandin(s);
        server.close(resolve);
        server.closeAllConnections();
      }),
  };
}
