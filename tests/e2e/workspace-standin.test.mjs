// The local workspace stand-in on its own (no application): what it refuses, its tokens, signed
// uploads, the web host's pack items, CORS and the control key; and scripts/run
// --local-workspace against the automation build when one is given.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { dirname, join } from "node:path";
import { after, before, beforeEach, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { spawnWorkspaceStandin } from "../workspace-standin/spawn.mjs";
import { processesWithEnvironment, sleep } from "./harness.mjs";

const ORIGIN = "tolvane://localhost";
const ROOT = join(dirname(fileURLToPath(import.meta.url)), "../..");
// What the official client sends for NaN.
const NAN = { $float: "AAAAAAAA+H8=" };
const BEGIN_SCAN = {
  clientName: "",
  color: "",
  deviceId: "device-1",
  driveIdentifier: "/media/Archive",
  driveName: "Archive",
  localScanId: "local-1",
  nickname: "",
  notes: "",
  rootPath: "/media/Archive",
  workType: "",
};
const FILE_ENTRY = {
  driveId: "drives_1",
  extension: "jpg",
  kind: "file",
  name: "a.jpg",
  parentPath: ".",
  path: "a.jpg",
  pathHash: "7a91f9f91ac18c8d",
  scanId: "scans_2",
  size: 10,
};
const MANIFEST_ITEM = {
  contentType: "image/jpeg",
  format: "jpg",
  path: "a.jpg",
  pathHash: "7a91f9f91ac18c8d",
  r2Key: "k.bin#format=jpg&length=1&offset=0",
  size: 1,
  type: "small",
};

let standin;
before(async () => {
  standin = await spawnWorkspaceStandin({ origins: [ORIGIN] });
});
after(() => standin.stop());
beforeEach(() => standin.control("reset"));

async function post(path, body, headers = {}) {
  const response = await fetch(standin.url + path, {
    method: "POST",
    headers: { "Content-Type": "application/json", ...headers },
    body: typeof body === "string" ? body : JSON.stringify(body),
  });
  const text = await response.text();
  let json = null;
  try {
    json = JSON.parse(text);
  } catch {}
  return { status: response.status, headers: response.headers, text, json };
}

const CLIENT = { "Convex-Client": "npm-1.48.0" };
const bearer = (token) => ({ Authorization: `Bearer ${token}` });

async function token(userId = "user-a", body = {}) {
  return (await standin.control("mint", { userId, ...body })).token;
}

/** A call as the official client makes it: {status, json}. */
async function call(kind, path, args, { token: auth, headers = {} } = {}) {
  return post(
    `/api/${kind}`,
    { path, format: "convex_encoded_json", args: [args] },
    { ...CLIENT, ...(auth ? bearer(auth) : {}), ...headers },
  );
}

async function value(kind, path, args, auth) {
  const answer = await call(kind, path, args, { token: auth });
  assert.equal(answer.status, 200, answer.text);
  assert.equal(answer.json.status, "success", answer.text);
  return answer.json.value;
}

describe("refusals", () => {
  const membership = (args) => ({ path: "scanner:workspaceMembership", args: [args] });
  const cases = [
    ["another format", "query", { ...membership({ deviceId: "d" }), format: "json" }, "format"],
    ["no args", "query", { path: "scanner:workspaceMembership" }, "args"],
    ["args of two objects", "query", { ...membership({}), args: [{}, {}] }, "args"],
    ["args as an object", "query", { ...membership({}), args: { deviceId: "d" } }, "args"],
    ["args holding a list", "query", { ...membership({}), args: [["d"]] }, "args"],
    ["no Convex-Client", "query", membership({ deviceId: "d" }), "Convex-Client", {}],
    ["a $ key", "query", membership({ deviceId: "d", $id: "x" }), "$id"],
    ["another kind's path", "query", { path: "scanner:beginScan", args: [BEGIN_SCAN] }, "path"],
    ["an unknown path", "mutation", { path: "scanner:nothing", args: [{}] }, "path"],
    ["a missing key", "query", membership({}), "deviceId"],
    ["an unlisted key", "query", membership({ deviceId: "d", userId: "u" }), "userId"],
    [
      "an entry key outside the record",
      "mutation",
      { path: "files:addBatch", args: [{ entries: [{ ...FILE_ENTRY, hidden: true }] }] },
      "entries.0.hidden",
    ],
    [
      "a file with a child count",
      "mutation",
      { path: "files:addBatch", args: [{ entries: [{ ...FILE_ENTRY, childCount: 0 }] }] },
      "entries.0.childCount",
    ],
    [
      "a group key under another name",
      "mutation",
      {
        path: "scanner:importDuplicateGroupBatch",
        args: [
          {
            groups: [{ count: 2, key: "k", name: "a", paths: [], sizeBytes: 1, wastedBytes: 1 }],
            scanId: "s",
          },
        ],
      },
      "groups.0.key",
    ],
    [
      "a manifest item without its path hash",
      "mutation",
      {
        path: "files:attachR2ThumbnailBatch",
        args: [{ items: [{ ...MANIFEST_ITEM, pathHash: undefined }], scanId: "s" }],
      },
      "items.0.pathHash",
    ],
  ];
  for (const [name, kind, body, key, headers = CLIENT] of cases) {
    test(name, async () => {
      const auth = bearer(await token());
      const answer = await post(
        `/api/${kind}`,
        { format: "convex_encoded_json", ...body },
        { ...headers, ...auth },
      );
      assert.equal(answer.status, 560, answer.text);
      assert.equal(answer.json.status, "error");
      assert.match(
        answer.json.errorMessage,
        new RegExp(`^Refused key "${key.replace("$", "\\$")}"`),
      );
      assert.deepEqual(answer.json.logLines, []);
    });
  }

  test("a NaN argument, tagged as the client sends it", async () => {
    const answer = await call(
      "mutation",
      "scanner:beginScan",
      { ...BEGIN_SCAN, totalBytes: NAN },
      {
        token: await token(),
      },
    );
    assert.equal(answer.status, 560);
    assert.match(answer.json.errorMessage, /^Refused key "totalBytes\.\$float"/);
    const { data } = await standin.control("state");
    assert.deepEqual(data.drives, [], "a refused call changes nothing");
  });
});

test("tokens: none, forged, expired, valid; each request recorded with its authorization", async () => {
  const args = { deviceId: "d" };
  const none = await call("query", "scanner:workspaceMembership", args);
  assert.equal(none.status, 560);
  assert.equal(none.json.errorMessage, "Unauthenticated");
  for (const minted of [{ forged: true }, { issuedAt: 1_000_000, lifetimeSeconds: 60 }]) {
    const refused = await call("query", "scanner:workspaceMembership", args, {
      token: await token("user-a", minted),
    });
    assert.equal(refused.status, 401);
    assert.match(refused.text, /^Unauthenticated/);
  }
  await standin.control("seed", {
    memberships: [{ userId: "user-a", workspaceId: "w1", workspaceName: "Studio" }],
  });
  assert.deepEqual(await value("query", "scanner:workspaceMembership", args, await token()), {
    workspaceId: "w1",
    workspaceName: "Studio",
  });
  assert.equal(await value("query", "scanner:workspaceMembership", args, await token("b")), null);

  const { requests } = await standin.control("state");
  assert.deepEqual(
    requests.map((r) => r.authorization),
    [
      null,
      { scheme: "Bearer", subject: "user-a", valid: false },
      { scheme: "Bearer", subject: "user-a", valid: false },
      { scheme: "Bearer", subject: "user-a", valid: true },
      { scheme: "Bearer", subject: "b", valid: true },
    ],
  );
  assert.deepEqual(requests[3], {
    type: "function",
    path: "scanner:workspaceMembership",
    kind: "query",
    format: "convex_encoded_json",
    args: [args],
    headers: { convexClient: "npm-1.48.0", origin: null },
    authorization: { scheme: "Bearer", subject: "user-a", valid: true },
    status: 200,
  });
});

test("local sign-in: session, token of the convex template, revoke, sign-out", async () => {
  assert.deepEqual((await post("/auth/session", { sessionId: null })).json, { userId: null });
  const { sessionId, userId } = (await post("/auth/sign-in", { userId: "user-a" })).json;
  assert.equal(userId, "user-a");
  assert.deepEqual((await post("/auth/session", { sessionId })).json, { userId, sessionId });
  const issued = await post("/auth/token", { sessionId, template: "convex" });
  const claims = JSON.parse(Buffer.from(issued.json.token.split(".")[1], "base64url").toString());
  assert.equal(claims.sub, "user-a");
  assert.equal(claims.aud, "convex");
  assert.equal(claims.exp - claims.iat, 3600);
  assert.equal(
    await value("query", "scanner:workspaceMembership", { deviceId: "d" }, issued.json.token),
    null,
  );

  await standin.control("token-lifetime", { seconds: 5 });
  const short = await post("/auth/token", { sessionId, template: "convex" });
  const shortClaims = JSON.parse(Buffer.from(short.json.token.split(".")[1], "base64url"));
  assert.equal(shortClaims.exp - shortClaims.iat, 5);

  assert.deepEqual(await standin.control("revoke", { sessionId }), { revoked: true });
  assert.equal((await post("/auth/token", { sessionId, template: "convex" })).status, 401);
  const again = (await post("/auth/sign-in", { userId: "user-a" })).json;
  await post("/auth/sign-out", { sessionId: again.sessionId });
  assert.deepEqual((await post("/auth/session", { sessionId: again.sessionId })).json, {
    userId: null,
  });
});

async function beginScan(auth) {
  return value("mutation", "scanner:beginScan", BEGIN_SCAN, auth);
}

async function put(uploadUrl, body, contentType, method = "PUT") {
  const response = await fetch(uploadUrl, {
    method,
    headers: { "Content-Type": contentType },
    body,
  });
  return { status: response.status, text: await response.text() };
}

test("a signed upload address works once, with its own method and content type", async () => {
  const auth = await token();
  const { scanId } = await beginScan(auth);
  const args = { contentType: "application/octet-stream", packId: "thumb-pack-00001", scanId };
  const target = await value("action", "r2:createThumbnailPackUploadUrl", args, auth);
  assert.equal(target.method, "PUT");
  assert.match(target.r2Key, /^[^#]+\/thumb-pack-00001\.bin$/);
  assert.ok(target.r2Key.split("/").length > 1, target.r2Key);

  const body = Buffer.from("0123456789");
  const octets = "application/octet-stream";
  assert.equal((await put(target.uploadUrl, body, "image/jpeg")).status, 403);
  assert.equal((await put(target.uploadUrl, body, octets, "POST")).status, 403);
  // A failed attempt leaves the address to the next one, as a retry expects.
  await standin.control("fault", { uploadStatuses: [503] });
  assert.equal((await put(target.uploadUrl, body, octets)).status, 503);
  assert.equal((await put(target.uploadUrl, body, octets)).status, 200);
  assert.equal((await put(target.uploadUrl, body, octets)).status, 403, "used once already");
  // A held upload whose client gives up: the connection closes before the answer.
  const { holdId } = await standin.control("fault", { hold: { target: "upload" } });
  const abort = new AbortController();
  const given = fetch(target.uploadUrl, {
    method: "PUT",
    headers: { "Content-Type": octets },
    body,
    signal: abort.signal,
  });
  while (!(await standin.control("state")).held.some((h) => h.waiting > 0)) await sleep(20);
  abort.abort();
  await assert.rejects(given, { name: "AbortError" });
  // The stand-in sees the close a moment after the client gives up.
  while (!(await standin.control("state")).held.some((h) => h.closed > 0)) await sleep(20);
  await standin.control("release", { holdId });

  const { requests, data } = await standin.control("state");
  const path = new URL(target.uploadUrl).pathname;
  assert.deepEqual(
    requests
      .filter((r) => r.type === "upload")
      .map((r) => [r.method, r.path, r.contentType, r.status, r.closedBeforeAnswer]),
    [
      ["PUT", path, "image/jpeg", 403, false],
      ["POST", path, octets, 403, false],
      ["PUT", path, octets, 503, false],
      ["PUT", path, octets, 200, false],
      ["PUT", path, octets, 403, false],
      ["PUT", path, octets, 403, true],
    ],
  );
  assert.deepEqual(data.objects, [{ r2Key: target.r2Key, contentType: octets, size: 10 }]);
});

test("the web host serves pack items as byte ranges of the pack", async () => {
  const pack = Buffer.concat([Buffer.alloc(10, 1), Buffer.alloc(20, 2), Buffer.alloc(30, 3)]);
  const packKey = "thumbnails/d1/s1/thumb-pack-00001.bin";
  await standin.control("seed", {
    objects: [
      { r2Key: packKey, contentType: "application/octet-stream", base64: pack.toString("base64") },
    ],
  });
  // The interface's address: each "/"-separated segment encoded as a URI component.
  const address = (key) =>
    `${standin.url}/host/${key.split("/").map(encodeURIComponent).join("/")}`;
  const item = (offset, length) => `${packKey}#format=jpg&length=${length}&offset=${offset}`;
  assert.ok(address(item(10, 20)).endsWith(".bin%23format%3Djpg%26length%3D20%26offset%3D10"));
  for (const [offset, length, fill] of [
    [0, 10, 1],
    [10, 20, 2],
    [30, 30, 3],
  ]) {
    const response = await fetch(address(item(offset, length)), { headers: { Origin: ORIGIN } });
    assert.equal(response.status, 200);
    assert.equal(response.headers.get("content-type"), "image/jpeg");
    assert.equal(response.headers.get("access-control-allow-origin"), ORIGIN);
    assert.deepEqual(Buffer.from(await response.arrayBuffer()), Buffer.alloc(length, fill));
  }
  const whole = await fetch(address(packKey));
  assert.deepEqual(Buffer.from(await whole.arrayBuffer()), pack);
  assert.equal((await fetch(address(item(50, 20)))).status, 416);
  assert.equal((await fetch(address("thumbnails/none.bin"))).status, 404);
});

describe("CORS", () => {
  const preflight = (origin, method) =>
    fetch(`${standin.url}/api/mutation`, {
      method: "OPTIONS",
      headers: {
        Origin: origin,
        "Access-Control-Request-Method": method,
        "Access-Control-Request-Headers": "authorization,content-type,convex-client",
      },
    });

  test("the listed origin gets its own name back, preflights for POST and PUT too", async () => {
    for (const method of ["POST", "PUT"]) {
      const response = await preflight(ORIGIN, method);
      assert.equal(response.status, 204);
      assert.equal(response.headers.get("access-control-allow-origin"), ORIGIN);
      assert.match(response.headers.get("access-control-allow-methods"), new RegExp(method));
      assert.match(response.headers.get("access-control-allow-headers"), /Convex-Client/);
    }
    const answer = await call(
      "query",
      "scanner:workspaceMembership",
      {},
      { headers: { Origin: ORIGIN } },
    );
    assert.equal(answer.headers.get("access-control-allow-origin"), ORIGIN);
    const { requests } = await standin.control("state");
    assert.deepEqual(
      requests.filter((r) => r.type === "preflight"),
      Array(2).fill({ type: "preflight", method: "OPTIONS", path: "/api/mutation" }),
    );
    assert.equal(requests.find((r) => r.type === "function").headers.origin, ORIGIN);
  });

  test("an unlisted origin, and the control API, get no CORS headers", async () => {
    for (const origin of ["https://example.test", "null"]) {
      const response = await preflight(origin, "POST");
      assert.equal(response.headers.get("access-control-allow-origin"), null);
      const answer = await call(
        "query",
        "scanner:workspaceMembership",
        {},
        { headers: { Origin: origin } },
      );
      assert.equal(answer.headers.get("access-control-allow-origin"), null);
    }
    const control = await post(
      "/__control/state",
      {},
      {
        Origin: ORIGIN,
        "X-Control-Key": standin.controlKey,
      },
    );
    assert.equal(control.status, 200);
    assert.equal(control.headers.get("access-control-allow-origin"), null);
  });
});

test("the control API needs its key", async () => {
  for (const headers of [{}, { "X-Control-Key": "0".repeat(standin.controlKey.length) }]) {
    const answer = await post("/__control/state", {}, headers);
    assert.equal(answer.status, 403);
    assert.equal(answer.json.requests, undefined);
  }
  assert.equal(
    (await post("/__control/reset", {}, { "X-Control-Key": standin.controlKey })).status,
    200,
  );
});

test("a scan shared into the workspace reaches another member's pull, its details the events", async () => {
  const [a, b] = [await token("user-a"), await token("user-b")];
  await standin.control("seed", {
    memberships: [
      { userId: "user-a", workspaceId: "w1", workspaceName: "Studio" },
      { userId: "user-b", workspaceId: "w1", workspaceName: "Studio" },
    ],
  });
  const { driveId, scanId } = await value(
    "mutation",
    "scanner:beginScan",
    { ...BEGIN_SCAN, workspaceId: "w1", workspaceShareSource: "manual", workspaceSharedAt: 1 },
    a,
  );
  const folder = {
    driveId,
    kind: "folder",
    name: "Archive",
    path: ".",
    scanId,
    size: 30,
    childCount: 3,
  };
  const files = ["a.jpg", "b.jpg", "c.jpg"].map((path) => ({
    ...FILE_ENTRY,
    driveId,
    scanId,
    path,
    name: path,
  }));
  await value("mutation", "files:addBatch", { entries: [...files, folder] }, a);
  const totals = {
    deviceId: "device-1",
    duplicateFileCount: 0,
    duplicateFolderCount: 0,
    duplicateFolderGroupCount: 0,
    duplicateFolderWastedBytes: 0,
    duplicateGroupCount: 0,
    duplicateWastedBytes: 0,
    fileCount: 3,
    folderCount: 1,
    scanId,
    storageBreakdown: [],
  };
  await value("mutation", "scans:complete", totals, a);

  const pull = (since, auth = b) =>
    value(
      "query",
      "scanner:workspaceCatalogueExport",
      { deviceId: "device-2", maxEntries: 2, sinceVersion: since },
      auth,
    );
  const first = await pull(0);
  assert.equal(first.exports.length, 1);
  assert.equal(first.exports[0].ownedByCurrentUser, false);
  assert.equal(first.exports[0].scan._id, scanId);
  assert.deepEqual(
    first.exports[0].files.map((f) => f.path),
    [".", "a.jpg"],
    "cut, the root kept",
  );
  assert.equal((await pull(0, a)).exports[0].ownedByCurrentUser, true);
  assert.deepEqual(await pull(first.latestVersion), {
    events: [],
    exports: [],
    skipped: [],
    latestVersion: first.latestVersion,
  });

  // Details, marker and deletion reach the caller's own drives only.
  const details = {
    clientName: "",
    color: "",
    deviceId: "device-2",
    driveIdentifier: BEGIN_SCAN.driveIdentifier,
    nickname: "B's",
    notes: "",
    tags: [],
    workType: "",
  };
  assert.deepEqual(await value("mutation", "scanner:updateDriveMetadataByIdentifier", details, b), {
    status: "not_found",
  });
  const marker = {
    deviceId: "device-2",
    driveIdentifier: BEGIN_SCAN.driveIdentifier,
    workspaceId: "w1",
  };
  assert.deepEqual(
    await value("mutation", "scanner:markWorkspaceDriveSharedByIdentifier", marker, b),
    { status: "not_found" },
  );
  await value(
    "mutation",
    "scanner:deleteDriveByIdentifier",
    { driveIdentifier: BEGIN_SCAN.driveIdentifier },
    b,
  );
  assert.deepEqual(
    await value(
      "mutation",
      "scanner:updateDriveMetadataByIdentifier",
      { ...details, deviceId: "device-1", nickname: "Mine" },
      a,
    ),
    { status: "updated" },
  );
  const later = await pull(first.latestVersion);
  assert.deepEqual(
    later.events.map((e) => [
      e.entityType,
      e.operation,
      e.latestCompletedScanId,
      e.createdByDeviceId,
      e.payload.nickname,
    ]),
    [["drive", "update", scanId, "device-1", "Mine"]],
  );
  assert.equal(later.latestVersion, first.latestVersion + 1);
});

test("thumbnails attached by one sync are reused by the next, after the old scan is cleaned up", async () => {
  const auth = await token();
  const sync = async () => {
    const { scanId } = await beginScan(auth);
    const reused = await value(
      "query",
      "files:reusableR2ThumbnailsForPaths",
      { paths: ["a.jpg", "b.jpg"], scanId },
      auth,
    );
    return { scanId, reused };
  };
  const first = await sync();
  assert.deepEqual(first.reused, []);
  const target = await value(
    "action",
    "r2:createThumbnailPackUploadUrl",
    { contentType: "application/octet-stream", packId: "thumb-pack-00001", scanId: first.scanId },
    auth,
  );
  assert.equal(
    (await put(target.uploadUrl, Buffer.alloc(4), "application/octet-stream")).status,
    200,
  );
  const item = { ...MANIFEST_ITEM, r2Key: `${target.r2Key}#format=jpg&length=4&offset=0`, size: 4 };
  await value(
    "mutation",
    "files:attachR2ThumbnailBatch",
    { items: [item], scanId: first.scanId },
    auth,
  );
  const cleanup = (currentScanId) =>
    value("mutation", "scanner:cleanupReplacedScanFilesBatch", { currentScanId }, auth);
  assert.deepEqual(await cleanup(first.scanId), { hasMore: false });

  const second = await sync();
  assert.deepEqual(second.reused, [item]);
  await cleanup(second.scanId);
  const { data } = await standin.control("state");
  assert.deepEqual(
    data.scans.map((scan) => scan._id),
    [second.scanId],
  );
  assert.deepEqual((await sync()).reused, [item], "still known once the first scan is gone");
});

test("clean-up batches answer hasMore while the counter lasts", async () => {
  const auth = await token();
  const { scanId } = await beginScan(auth);
  await standin.control("fault", { hasMore: 2 });
  const batch = () => value("mutation", "scanner:cleanupCancelledScanBatch", { scanId }, auth);
  assert.deepEqual(
    [await batch(), await batch(), await batch()].map((a) => a.hasMore),
    [true, true, false],
  );
  const gone = await call(
    "mutation",
    "scanner:cleanupCancelledScanBatch",
    { scanId },
    { token: auth },
  );
  assert.equal(gone.json.errorMessage, "Scan not found.");
});

test("faults: a seeded function error keeps its data, a hold waits for release, a drop closes", async () => {
  const auth = await token();
  await standin.control("fault", {
    function: {
      path: "scanner:workspaceMembership",
      errorMessage: "Quota",
      errorData: { code: "QUOTA" },
    },
  });
  const failed = await call(
    "query",
    "scanner:workspaceMembership",
    { deviceId: "d" },
    { token: auth },
  );
  assert.equal(failed.status, 560);
  assert.deepEqual(failed.json, {
    status: "error",
    errorMessage: "Quota",
    logLines: [],
    errorData: { code: "QUOTA" },
  });
  assert.equal(
    (await call("query", "scanner:workspaceMembership", { deviceId: "d" }, { token: auth })).status,
    200,
    "used up",
  );

  const { holdId } = await standin.control("fault", {
    hold: { target: "function", path: "scanner:workspaceMembership" },
  });
  const held = call("query", "scanner:workspaceMembership", { deviceId: "d" }, { token: auth });
  for (;;) {
    const { held: holds } = await standin.control("state");
    if (holds[0]?.waiting === 1) break;
    await sleep(20);
  }
  assert.deepEqual(await standin.control("release", { holdId }), { released: 1 });
  assert.equal((await held).status, 200);

  await standin.control("fault", { drop: { target: "function" } });
  await assert.rejects(
    call("query", "scanner:workspaceMembership", { deviceId: "d" }, { token: auth }),
  );
});

test("benchmark mode counts requests and times its own handling instead of recording them", async () => {
  await standin.control("benchmark", { on: true });
  const auth = await token();
  for (let i = 0; i < 3; i++)
    await call("query", "scanner:workspaceMembership", { deviceId: "d" }, { token: auth });
  const { requests, benchmark } = await standin.control("state");
  assert.deepEqual(await standin.control("counters"), { benchmark });
  assert.deepEqual(requests, []);
  assert.equal(benchmark.requests, 3);
  assert.deepEqual(benchmark.byPath, { "scanner:workspaceMembership": 3 });
  assert.deepEqual(Object.keys(benchmark.handlingMsByPath), ["scanner:workspaceMembership"]);
  assert.equal(benchmark.handlingMsByPath["scanner:workspaceMembership"], benchmark.handlingMs);
  assert.ok(benchmark.handlingMs > 0 && benchmark.maxHandlingMs <= benchmark.handlingMs);
});

test("scripts/run --local-workspace: the application asks the stand-in for its session, and nothing is left after", async (t) => {
  const app = process.env.TOLVANE_APP;
  if (!app || !process.env.DISPLAY) {
    t.skip("needs the automation build: run through tests/e2e/run.sh APP_BINARY");
    return;
  }
  const marker = `TOLVANE_RUN_CHECK=${process.pid}-${Date.now()}`;
  const [name, valueOf] = marker.split("=");
  const script = spawn(join(ROOT, "scripts/run"), ["--local-workspace"], {
    env: { ...process.env, TOLVANE_APP: app, [name]: valueOf },
    stdio: ["ignore", "pipe", "pipe"],
  });
  const exited = new Promise((resolve) =>
    script.once("exit", (code, signal) => resolve({ code, signal })),
  );
  let output = "";
  script.stdout.on("data", (chunk) => (output += chunk));
  script.stderr.on("data", (chunk) => (output += chunk));
  try {
    let control = null;
    const deadline = Date.now() + 60_000;
    for (;;) {
      assert.ok(Date.now() < deadline, `no /auth/session request:\n${output}`);
      const line = output.match(/^Local workspace stand-in: (.*)$/m);
      if (line && !control) {
        const { url, controlKey } = JSON.parse(line[1]);
        control = (name) =>
          fetch(`${url}/__control/${name}`, {
            method: "POST",
            headers: { "X-Control-Key": controlKey },
          }).then((r) => r.json());
      }
      if (control) {
        const { requests } = await control("state").catch(() => ({ requests: [] }));
        const session = requests.find((r) => r.type === "auth" && r.endpoint === "/auth/session");
        if (session) {
          assert.equal(session.origin, ORIGIN);
          break;
        }
      }
      await sleep(200);
    }
  } finally {
    process.kill(script.pid, "SIGTERM");
    await exited;
  }
  let left = processesWithEnvironment(marker);
  for (let i = 0; i < 50 && left.length; i++) {
    await sleep(100);
    left = processesWithEnvironment(marker);
  }
  assert.deepEqual(left, [], `left behind:\n${output}`);
});
