// Control API of the local workspace stand-in. Every call is
//   POST <url>/__control/<name>   header X-Control-Key: <controlKey>   JSON body (may be empty)
// answered 200 with JSON, 400 {error} for a bad body, 403 {error} without the right key. These
// routes send no CORS headers: only tests call them, never the page.
//
//   reset {}                      forget all data, objects, upload addresses, records, sessions
//                                 and faults; benchmark off; token lifetime back to 3600 s; held
//                                 requests are let go
//   state {}                      {requests, held, benchmark, data}
//       requests: in arrival order, one of
//         {type "function", path, kind, format, args, headers {convexClient, origin},
//          authorization {scheme, subject, valid} | null, status}
//         {type "upload", method, path (of the address), r2Key, contentType, authorization
//          (sent or not), size, sha256 (of the body), status, closedBeforeAnswer (the client
//          closed the connection before the answer went out, as an aborted request does)}
//         {type "preflight", method "OPTIONS", path}
//         {type "host", key, status}
//         {type "auth", endpoint ("/auth/session", ...), origin, status}
//       held: [{holdId, target, path, waiting, closed}]   waiting = requests now held; closed =
//                                 held requests whose client closed the connection meanwhile
//       benchmark: {on, requests, byPath {path: n}, handlingMsByPath {path: ms}, handlingMs,
//                   maxHandlingMs}   path: the function's, the auth endpoint, or "upload",
//                   "host", "preflight"
//       data: {drives, scans (with files, groups, thumbnails), memberships, workspaces,
//              acknowledgements, objects [{r2Key, contentType, size}], sessions [{sessionId, userId}]}
//   token-lifetime {seconds}      lifetime of the tokens /auth/token hands out from now on
//   mint {userId, lifetimeSeconds?=3600, issuedAt? (s), forged?}  -> {token}
//                                 forged: signed with another key (answered 401)
//   revoke {sessionId}            -> {revoked}: the session ends; /auth/token answers 401
//   seed {memberships?, drives?, scans?, exports?, events?, skipped?, objects?}
//                                 -> {drives: [ids], scans: [ids]}
//       memberships [{userId, workspaceId, workspaceName}]  answered by scanner:workspaceMembership
//       drives [{userId, driveIdentifier, name?, nickname?, notes?, tags?, color?, clientName?,
//                workType?, location?, totalBytes?, availableBytes?, workspaceId?, _id?}]
//       scans [{userId, driveIdentifier, _id?, status?="complete", rootPath?, files? (entries as
//               files:addBatch sends them), thumbnails? (manifest items), fileCount?, folderCount?}]
//       exports [{workspaceId, version?, ownerUserId?, scan, drive, files}]  answered as they are
//               (files cut to maxEntries), ownedByCurrentUser = ownerUserId is the caller
//       events [{workspaceId, version?, entityType, operation, latestCompletedScanId,
//                createdByDeviceId, createdAt, payload}];  skipped [{workspaceId, version?, ...}]
//               version defaults to the workspace's next one
//       objects [{r2Key, contentType, base64}]  served by the web host
//   fault {...}                   each key optional; every fault is used up after `times` (1)
//       uploadStatuses [503, ...] the next signed uploads answer these statuses, one each, without
//                                 using up their address
//       function {path, times?, status?, errorMessage?, errorData?, body?, contentType?}
//                                 with body: answered raw (status 200, contentType "text/html"
//                                 unless given); else a function error (status 560)
//       delay {target, path?, ms, times?}
//       hold {target, path?, times?}  -> {holdId}; held until release
//       drop {target, path?, times?}  the connection is closed without an answer
//       hasMore n                 the next n clean-up batches answer {hasMore: true}
//     target: "function" (path = function name), "upload" (path = r2Key), "host" (path = key),
//             "auth" (path = "/auth/...")
//   release {holdId}              -> {released: n}; the hold is disarmed
//   benchmark {on}                on: requests are only counted, not recorded; counters reset
//   counters {}                   {benchmark} alone: state answers every record kept as well
import { timingSafeEqual } from "node:crypto";
import { describe, freshData, seed } from "./functions.mjs";
import { makeTokenKey, signToken } from "./tokens.mjs";

export const DEFAULT_TOKEN_LIFETIME_S = 3600;

export function freshFaults() {
  return { uploadStatuses: [], functions: [], delays: [], holds: [], drops: [], hasMore: 0 };
}

export function freshBenchmark(on = false) {
  return { on, requests: 0, byPath: {}, handlingMsByPath: {}, handlingMs: 0, maxHandlingMs: 0 };
}

/** Takes one use of the first fault in `list` that matches; null when none does. */
export function takeFault(list, target, path) {
  const index = list.findIndex(
    (fault) => fault.target === target && (fault.path === undefined || fault.path === path),
  );
  if (index < 0) return null;
  const fault = list[index];
  fault.times -= 1;
  if (fault.times <= 0) list.splice(index, 1);
  return fault;
}

function keyMatches(given, expected) {
  const a = Buffer.from(String(given ?? ""));
  const b = Buffer.from(expected);
  return a.length === b.length && timingSafeEqual(a, b);
}

class BadBody extends Error {}

const times = (value) => {
  if (value === undefined) return 1;
  if (!Number.isInteger(value) || value < 1)
    throw new BadBody("times must be a whole number above 0");
  return value;
};

function targetFault(asked) {
  if (!["function", "upload", "host", "auth"].includes(asked?.target)) {
    throw new BadBody('target must be "function", "upload", "host" or "auth"');
  }
  return { target: asked.target, path: asked.path, times: times(asked.times) };
}

function addFaults(s, body) {
  const added = {};
  if (body.uploadStatuses !== undefined) {
    if (!Array.isArray(body.uploadStatuses) || !body.uploadStatuses.every(Number.isInteger)) {
      throw new BadBody("uploadStatuses must be a list of statuses");
    }
    s.faults.uploadStatuses.push(...body.uploadStatuses);
  }
  if (body.function !== undefined) {
    const asked = body.function;
    if (typeof asked?.path !== "string") throw new BadBody("function needs a path");
    s.faults.functions.push({ ...asked, target: "function", times: times(asked.times) });
  }
  if (body.delay !== undefined) {
    if (!(body.delay.ms >= 0)) throw new BadBody("delay needs ms");
    s.faults.delays.push({ ...targetFault(body.delay), ms: body.delay.ms });
  }
  if (body.hold !== undefined) {
    const hold = {
      ...targetFault(body.hold),
      holdId: `hold_${s.nextHoldId++}`,
      waiting: [],
      closed: 0,
    };
    s.faults.holds.push(hold);
    added.holdId = hold.holdId;
  }
  if (body.drop !== undefined) s.faults.drops.push(targetFault(body.drop));
  if (body.hasMore !== undefined) {
    if (!Number.isInteger(body.hasMore) || body.hasMore < 0)
      throw new BadBody("hasMore must be a count");
    s.faults.hasMore = body.hasMore;
  }
  return added;
}

// Held requests still waiting, armed or not.
function allHolds(s) {
  return [...new Set([...s.faults.holds, ...s.releasing])];
}

function release(s, holdId) {
  let released = 0;
  for (const hold of allHolds(s)) {
    if (holdId !== undefined && hold.holdId !== holdId) continue;
    released += hold.waiting.length;
    for (const resume of hold.waiting.splice(0)) resume();
    s.faults.holds = s.faults.holds.filter((h) => h !== hold);
    s.releasing.delete(hold);
  }
  return released;
}

/** Waits while a hold matches; returns once released. A close of `socket` meanwhile is counted. */
export async function waitIfHeld(s, target, path, socket) {
  const index = s.faults.holds.findIndex(
    (hold) => hold.target === target && (hold.path === undefined || hold.path === path),
  );
  if (index < 0) return;
  const hold = s.faults.holds[index];
  hold.times -= 1;
  // A used-up hold keeps its waiting requests until released.
  if (hold.times <= 0) {
    s.faults.holds.splice(index, 1);
    s.releasing.add(hold);
  }
  let resume;
  const released = new Promise((resolve) => (resume = resolve));
  hold.waiting.push(resume);
  const closed = () => {
    if (hold.waiting.includes(resume)) hold.closed += 1;
  };
  socket.once("close", closed);
  await released;
  socket.off("close", closed);
}

export function resetStandin(s) {
  if (s.faults) release(s);
  s.data = freshData();
  s.records = [];
  s.faults = freshFaults();
  s.benchmark = freshBenchmark();
  s.objects = new Map();
  s.uploads = new Map();
  s.sessions = new Map();
  s.tokenLifetimeS = DEFAULT_TOKEN_LIFETIME_S;
}

const HANDLERS = {
  reset: (s) => (resetStandin(s), {}),
  state: (s) => ({
    requests: s.records,
    held: allHolds(s).map((hold) => ({
      holdId: hold.holdId,
      target: hold.target,
      path: hold.path ?? null,
      waiting: hold.waiting.length,
      closed: hold.closed,
    })),
    benchmark: s.benchmark,
    data: {
      ...describe(s.data),
      objects: [...s.objects].map(([r2Key, object]) => ({
        r2Key,
        contentType: object.contentType,
        size: object.bytes.length,
      })),
      sessions: [...s.sessions].map(([sessionId, userId]) => ({ sessionId, userId })),
    },
  }),
  counters: (s) => ({ benchmark: s.benchmark }),
  "token-lifetime": (s, body) => {
    if (!(body.seconds > 0)) throw new BadBody("seconds must be above 0");
    s.tokenLifetimeS = body.seconds;
    return {};
  },
  mint: (s, body) => {
    if (typeof body.userId !== "string" || !body.userId) throw new BadBody("mint needs a userId");
    const iat = body.issuedAt ?? Math.floor(Date.now() / 1000);
    const exp = iat + (body.lifetimeSeconds ?? DEFAULT_TOKEN_LIFETIME_S);
    const key = body.forged ? makeTokenKey() : s.tokenKey;
    return { token: signToken(key, { sub: body.userId, iat, exp }) };
  },
  revoke: (s, body) => ({ revoked: s.sessions.delete(body.sessionId) }),
  seed: (s, body) => {
    for (const object of body.objects ?? []) {
      s.objects.set(object.r2Key, {
        contentType: object.contentType ?? "application/octet-stream",
        bytes: Buffer.from(object.base64 ?? "", "base64"),
      });
    }
    return seed(s.data, body);
  },
  fault: addFaults,
  release: (s, body) => ({ released: release(s, body.holdId ?? "") }),
  benchmark: (s, body) => {
    s.benchmark = freshBenchmark(Boolean(body.on));
    return {};
  },
};

/** Answers one control call: [status, JSON value]. */
export function handleControl(s, name, headers, bodyText) {
  if (!keyMatches(headers["x-control-key"], s.controlKey)) {
    return [403, { error: "A control call needs the X-Control-Key header." }];
  }
  const handler = Object.hasOwn(HANDLERS, name) ? HANDLERS[name] : null;
  if (!handler) return [404, { error: `No control call ${name}.` }];
  try {
    const body = bodyText.trim() ? JSON.parse(bodyText) : {};
    if (body === null || typeof body !== "object" || Array.isArray(body)) {
      throw new BadBody("the body must be a JSON object");
    }
    return [200, handler(s, body)];
  } catch (error) {
    if (error instanceof BadBody || error instanceof SyntaxError) {
      return [400, { error: error.message }];
    }
    throw error;
  }
}
