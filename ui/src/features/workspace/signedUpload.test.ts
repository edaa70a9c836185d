import { createServer, type IncomingHttpHeaders, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, describe, expect, test, vi } from "vitest";
import { UploadCancelledError } from "./cloudErrors";
import {
  isRetryableUploadStatus,
  putSignedUpload,
  uploadRetryDelayMs,
  type SignedUploadTarget,
} from "./signedUpload";

// A signed upload target over loopback: each path answers its own list of statuses in turn
// ("hold" never answers), and every request is kept with its headers and body.
interface Seen {
  method: string;
  headers: IncomingHttpHeaders;
  body: Buffer;
}
const scripts = new Map<string, (number | "hold")[]>();
const seen = new Map<string, Seen[]>();
const held: ServerResponse[] = [];
const server = createServer((request, response) => {
  const chunks: Buffer[] = [];
  request.on("data", (chunk: Buffer) => chunks.push(chunk));
  request.on("end", () => {
    const path = request.url!;
    const list = seen.get(path) ?? [];
    list.push({ method: request.method!, headers: request.headers, body: Buffer.concat(chunks) });
    seen.set(path, list);
    const status = scripts.get(path)?.[list.length - 1] ?? 200;
    if (status === "hold") held.push(response);
    else response.writeHead(status).end(status === 200 ? "" : "no");
  });
});
let base = "";
beforeAll(async () => {
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});
afterAll(async () => {
  for (const response of held) response.destroy();
  await new Promise((resolve) => server.close(resolve));
});

let paths = 0;
function target(statuses: (number | "hold")[]): SignedUploadTarget & { path: string } {
  const path = `/pack-${(paths += 1)}`;
  scripts.set(path, statuses);
  return { uploadUrl: base + path, method: "PUT", path };
}

const pack = new Uint8Array([1, 2, 3, 250]);
const noJitter = { random: () => 0 };

describe("retry rules", () => {
  test.each([
    [200, false],
    [400, false],
    [403, false],
    [404, false],
    [408, true],
    [409, true],
    [425, true],
    [429, true],
    [499, false],
    [500, true],
    [503, true],
    [599, true],
  ])("status %i retried: %s", (status, retried) => {
    expect(isRetryableUploadStatus(status)).toBe(retried);
  });

  test.each([
    [1, 0, 450],
    [1, 449, 899],
    [2, 0, 900],
    [2, 449, 1349],
    [3, 0, 1800],
    [3, 449, 2000],
  ])("after attempt %i with a jitter of %i ms: %i ms", (attempt, jitter, ms) => {
    expect(uploadRetryDelayMs(attempt, () => (jitter + 0.5) / 450)).toBe(ms);
  });
});

describe.concurrent("putSignedUpload", () => {
  test("503, 503, 200: three PUTs of the same bytes, only Content-Type, 2 retries", async () => {
    const to = target([503, 503, 200]);
    await expect(
      putSignedUpload(to, pack, "application/octet-stream", undefined, noJitter),
    ).resolves.toStrictEqual({
      retries: 2,
    });
    const requests = seen.get(to.path)!;
    expect(requests.map((request) => request.method)).toStrictEqual(["PUT", "PUT", "PUT"]);
    for (const request of requests) {
      expect([...request.body]).toStrictEqual([...pack]);
      expect(request.headers["content-type"]).toBe("application/octet-stream");
      expect(request.headers.authorization).toBeUndefined();
    }
  });

  test.each([
    [[403], "Thumbnail upload failed with 403.", 1],
    [[404, 200], "Thumbnail upload failed with 404.", 1],
    [[503, 503, 503, 200], "Thumbnail upload failed with 503.", 3],
    [[500, 429, 408], "Thumbnail upload failed with 408.", 3],
  ])("%j fails with %j after %i requests", async (statuses, message, count) => {
    const to = target(statuses);
    await expect(
      putSignedUpload(to, pack, "application/octet-stream", undefined, noJitter),
    ).rejects.toThrow(message);
    expect(seen.get(to.path)).toHaveLength(count);
  });

  test.each([408, 409, 425, 429, 500])("%i is retried", async (status) => {
    const to = target([status, 200]);
    await expect(
      putSignedUpload(to, pack, "text/plain", undefined, noJitter),
    ).resolves.toStrictEqual({ retries: 1 });
  });

  test("a request that gets no answer is tried three times", async () => {
    // A port that was just free: nothing listens there.
    const closed = createServer();
    await new Promise<void>((resolve) => closed.listen(0, "127.0.0.1", resolve));
    const port = (closed.address() as AddressInfo).port;
    await new Promise((resolve) => closed.close(resolve));
    let calls = 0;
    const counted: typeof fetch = (input, init) => ((calls += 1), fetch(input, init));
    await expect(
      putSignedUpload(
        { uploadUrl: `http://127.0.0.1:${port}/x`, method: "PUT" },
        pack,
        "text/plain",
        undefined,
        {
          ...noJitter,
          fetch: counted,
        },
      ),
    ).rejects.toThrow();
    expect(calls).toBe(3);
  });

  test.each(["Unauthorized", "Upload failed: scan not found"])(
    "a failure without answer naming %j is not retried",
    async (message) => {
      let calls = 0;
      const failing: typeof fetch = async () => {
        calls += 1;
        throw new Error(message);
      };
      await expect(
        putSignedUpload(target([]), pack, "text/plain", undefined, { fetch: failing }),
      ).rejects.toThrow(message);
      expect(calls).toBe(1);
    },
  );

  test("an abort during the request ends it at once as a cancellation", async () => {
    const to = target(["hold"]);
    const controller = new AbortController();
    const upload = putSignedUpload(to, pack, "text/plain", controller.signal, noJitter);
    while (!seen.get(to.path)) await new Promise((resolve) => setTimeout(resolve, 5));
    controller.abort();
    await expect(upload).rejects.toBeInstanceOf(UploadCancelledError);
    expect(seen.get(to.path)).toHaveLength(1);
  });

  test("an abort during the wait ends it as a cancellation, with no further request", async () => {
    const to = target([503, 200]);
    const controller = new AbortController();
    // The wait after the first answer is about 2 s: the abort lands inside it.
    const upload = putSignedUpload(to, pack, "text/plain", controller.signal, {
      random: () => 0.99,
    });
    while (!seen.get(to.path)) await new Promise((resolve) => setTimeout(resolve, 5));
    await new Promise((resolve) => setTimeout(resolve, 100));
    controller.abort();
    await expect(upload).rejects.toBeInstanceOf(UploadCancelledError);
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(seen.get(to.path)).toHaveLength(1);
  });

  test("an aborted signal sends nothing", async () => {
    const to = target([]);
    await expect(
      putSignedUpload(to, pack, "text/plain", AbortSignal.abort()),
    ).rejects.toMatchObject({
      name: "UploadCancelledError",
      message: "Upload cancelled.",
    });
    expect(seen.get(to.path)).toBeUndefined();
  });
});

describe("putSignedUpload without a server", () => {
  test("an abort that comes with a failed answer is no retry", async () => {
    const controller = new AbortController();
    let calls = 0;
    const abortingWith503: typeof fetch = async () => {
      calls += 1;
      controller.abort();
      return new Response("no", { status: 503 });
    };
    // No timer ever fires here: the wait must not begin at all.
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const upload = putSignedUpload(target([]), pack, "text/plain", controller.signal, {
      fetch: abortingWith503,
    });
    try {
      await expect(upload).rejects.toBeInstanceOf(UploadCancelledError);
    } finally {
      vi.useRealTimers();
    }
    expect(calls).toBe(1);
  });
});
