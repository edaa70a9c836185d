import { beforeEach, describe, expect, test, vi } from "vitest";
import { createCloudClient } from "./cloudClient";
import { UploadCancelledError } from "./cloudErrors";
import * as services from "./services";
import {
  isRetryableUploadStatus,
  putSignedUpload,
  uploadRetryDelayMs,
  type SignedUploadTarget,
} from "./signedUpload";
import { testStandin } from "./testStandin";

// Signed uploads against the run's workspace stand-in: a pack address it hands out, its
// injected statuses, holds and dropped connections, and the uploads it recorded.
const standin = testStandin();
const OCTETS = "application/octet-stream";

interface RecordedUpload {
  type: "upload";
  method: string;
  r2Key: string | null;
  contentType: string | null;
  authorization: boolean;
  sha256: string | null;
  status: number | null;
}

async function packTarget(): Promise<services.SignedUpload> {
  const client = createCloudClient(await standin.mint("user-1"), standin.url);
  const { scanId } = await services.beginScan(client, {
    deviceId: "device-1",
    driveIdentifier: "/media/user/Photos",
    driveName: "Photos",
    localScanId: "local-1",
    rootPath: "/media/user/Photos",
  });
  return services.createThumbnailPackUploadUrl(client, {
    contentType: OCTETS,
    packId: "thumb-pack-00001",
    scanId,
  });
}

async function uploads(r2Key: string): Promise<RecordedUpload[]> {
  const { requests } = await standin.control<{ requests: RecordedUpload[] }>("state");
  return requests.filter((r) => r.type === "upload" && r.r2Key === r2Key);
}

const pack = new Uint8Array([1, 2, 3, 250]);
const noJitter = { random: () => 0 };
const later = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

beforeEach(async () => {
  await standin.control("reset");
});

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

describe("putSignedUpload", () => {
  test("503, 503, 200: three PUTs of the same bytes, only Content-Type, 2 retries", async () => {
    const to = await packTarget();
    await standin.control("fault", { uploadStatuses: [503, 503] });
    await expect(putSignedUpload(to, pack, OCTETS, undefined, noJitter)).resolves.toStrictEqual({
      retries: 2,
    });
    const sent = await uploads(to.r2Key);
    expect(sent.map((u) => [u.method, u.contentType, u.authorization, u.status])).toStrictEqual([
      ["PUT", OCTETS, false, 503],
      ["PUT", OCTETS, false, 503],
      ["PUT", OCTETS, false, 200],
    ]);
    expect(new Set(sent.map((u) => u.sha256)).size).toBe(1);
    const { data } = await standin.control<{ data: { objects: object[] } }>("state");
    expect(data.objects).toStrictEqual([{ r2Key: to.r2Key, contentType: OCTETS, size: 4 }]);
  });

  test.each([
    [[403], "Thumbnail upload failed with 403.", 1],
    [[404, 200], "Thumbnail upload failed with 404.", 1],
    [[503, 503, 503, 200], "Thumbnail upload failed with 503.", 3],
    [[500, 429, 408], "Thumbnail upload failed with 408.", 3],
  ])("%j fails with %j after %i requests", async (statuses, message, count) => {
    const to = await packTarget();
    await standin.control("fault", { uploadStatuses: statuses });
    await expect(putSignedUpload(to, pack, OCTETS, undefined, noJitter)).rejects.toThrow(message);
    expect(await uploads(to.r2Key)).toHaveLength(count);
  });

  test.each([408, 409, 425, 429, 500])("%i is retried", async (status) => {
    const to = await packTarget();
    await standin.control("fault", { uploadStatuses: [status] });
    await expect(putSignedUpload(to, pack, OCTETS, undefined, noJitter)).resolves.toStrictEqual({
      retries: 1,
    });
  });

  test("a request that gets no answer is tried three times", async () => {
    const to = await packTarget();
    await standin.control("fault", { drop: { target: "upload", path: to.r2Key, times: 3 } });
    await expect(putSignedUpload(to, pack, OCTETS, undefined, noJitter)).rejects.toThrow();
    expect(await uploads(to.r2Key)).toHaveLength(3);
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
        putSignedUpload(await packTarget(), pack, OCTETS, undefined, { fetch: failing }),
      ).rejects.toThrow(message);
      expect(calls).toBe(1);
    },
  );

  test("an abort during the request ends it at once as a cancellation", async () => {
    const to = await packTarget();
    const { holdId } = await standin.control<{ holdId: string }>("fault", {
      hold: { target: "upload", path: to.r2Key },
    });
    const controller = new AbortController();
    const upload = putSignedUpload(to, pack, OCTETS, controller.signal, noJitter);
    const held = async () =>
      (await standin.control<{ held: { waiting: number }[] }>("state")).held[0]?.waiting ?? 0;
    while ((await held()) === 0) await later(5);
    controller.abort();
    await expect(upload).rejects.toBeInstanceOf(UploadCancelledError);
    // Let the held request end here, not in the next test.
    await standin.control("release", { holdId });
    while ((await uploads(to.r2Key)).length === 0) await later(5);
  });

  test("an abort during the wait ends it as a cancellation, with no further request", async () => {
    const to = await packTarget();
    await standin.control("fault", { uploadStatuses: [503] });
    const controller = new AbortController();
    // The wait after the first answer is about 900 ms: the abort lands inside it.
    const upload = putSignedUpload(to, pack, OCTETS, controller.signal, { random: () => 0.99 });
    while ((await uploads(to.r2Key)).length === 0) await later(5);
    await later(100);
    controller.abort();
    await expect(upload).rejects.toBeInstanceOf(UploadCancelledError);
    await later(50);
    expect(await uploads(to.r2Key)).toHaveLength(1);
  });

  test("an aborted signal sends nothing", async () => {
    const to = await packTarget();
    await expect(putSignedUpload(to, pack, OCTETS, AbortSignal.abort())).rejects.toMatchObject({
      name: "UploadCancelledError",
      message: "Upload cancelled.",
    });
    expect(await uploads(to.r2Key)).toHaveLength(0);
  });
});

describe("putSignedUpload without a server", () => {
  const NOWHERE: SignedUploadTarget = { uploadUrl: "http://127.0.0.1:9/x", method: "PUT" };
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
    const upload = putSignedUpload(NOWHERE, pack, OCTETS, controller.signal, {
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
