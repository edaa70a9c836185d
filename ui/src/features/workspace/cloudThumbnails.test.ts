// The service-facing pieces of the thumbnail phase against the run's workspace stand-in: the
// reuse query, a pack and its items as the web host serves them, and the manifest. The local
// reads run in the application only (end-to-end tests).
import { beforeEach, describe, expect, test } from "vitest";
import type { ScanThumbnailBatchItem } from "../../native/records";
import { bytesToBase64, workspaceThumbnailUrl } from "../previews/workspaceThumbnails";
import { createCloudClient, type CloudClient } from "./cloudClient";
import { UploadCancelledError } from "./cloudErrors";
import type { CloudSourceEntry } from "./cloudRecords";
import {
  lookupReusableCloudThumbnails,
  thumbnailCandidates,
  uploadThumbnailManifest,
  uploadThumbnailPack,
} from "./cloudThumbnails";
import { cloudTokenSource, type CloudTokenSource } from "./cloudToken";
import * as services from "./services";
import { matchCloudThumbnails } from "./thumbnailPack";
import { testStandin } from "./testStandin";

const standin = testStandin();
const ROOT = "/media/user/Photos";

interface Recorded {
  type: string;
  path?: string;
  r2Key?: string;
  contentType?: string;
  size?: number;
  status?: number;
  authorization?: { valid: boolean } | null;
}
const recorded = async () => (await standin.control<{ requests: Recorded[] }>("state")).requests;

async function signedIn(): Promise<{ client: CloudClient; tokens: CloudTokenSource }> {
  const tokens = cloudTokenSource(() => standin.mint("user-1"));
  return { client: createCloudClient(await tokens.token(), standin.url), tokens };
}

async function beginScan(client: CloudClient) {
  return services.beginScan(client, {
    deviceId: "device-1",
    driveIdentifier: ROOT,
    driveName: "Photos",
    localScanId: "local-1",
    rootPath: ROOT,
  });
}

const entry = (relativePath: string, extension: string | null, isDirectory = false) =>
  ({
    fileName: relativePath,
    relativePath,
    extension,
    sizeBytes: 1,
    modifiedAt: null,
    isDirectory,
    photoExif: null,
  }) satisfies CloudSourceEntry;

beforeEach(async () => {
  await standin.control("reset");
});

test("candidates: media files of every run in result order, no folders", async () => {
  async function* runs() {
    yield [entry("a", null, true), entry("a/1.JPG", "JPG"), entry("a/2.bin", "bin")];
    yield [entry("b.jpg", "jpg", true), entry("c.txt", "txt"), entry("d.nef", "nef")];
  }
  const candidates = await thumbnailCandidates(runs());
  expect(candidates.map((c) => c.relativePath)).toStrictEqual(["a/1.JPG", "c.txt", "d.nef"]);
});

test("reuse: the items of the drive's earlier scans for the paths asked, as the service keeps them", async () => {
  const kept = { path: "a/1.jpg", r2Key: "old#format=jpg&length=4&offset=0", size: 4, x: 1 };
  await standin.control("seed", {
    scans: [{ userId: "user-1", driveIdentifier: ROOT, thumbnails: [kept] }],
  });
  const { client, tokens } = await signedIn();
  const { scanId } = await beginScan(client);
  const items = await lookupReusableCloudThumbnails(client, tokens, scanId, ["a/1.jpg", "a/2.jpg"]);
  expect(items).toStrictEqual([kept]);
  const [call] = (await recorded()).filter((r) => r.path === "files:reusableR2ThumbnailsForPaths");
  expect(call?.authorization?.valid).toBe(true);
});

describe("a pack", () => {
  const answer = (relativePath: string, bytes: Uint8Array): ScanThumbnailBatchItem => ({
    relativePath,
    thumbnail: {
      contentType: "image/jpeg",
      dataBase64: bytesToBase64(bytes),
      sizeBytes: bytes.length,
      orientation: null,
    },
  });
  const parts = [10, 20, 30].map((length, n) =>
    Uint8Array.from({ length }, (_, i) => (n * 50 + i) % 256),
  );
  const batch = ["a.jpg", "b.jpg", "c.jpg"].map((path) => entry(path, "jpg"));

  async function packTarget() {
    const { client } = await signedIn();
    const { scanId } = await beginScan(client);
    return services.createThumbnailPackUploadUrl(client, {
      contentType: "application/octet-stream",
      packId: "thumb-pack-00001",
      scanId,
    });
  }

  test("goes up as one upload; each item's key fetches its own bytes from the web host", async () => {
    const target = await packTarget();
    const { found } = matchCloudThumbnails(
      batch,
      parts.map((part, i) => answer(batch[i]!.relativePath, part)),
    );
    const { items, retries } = await uploadThumbnailPack(
      target,
      found,
      new AbortController().signal,
    );
    expect(retries).toBe(0);
    expect(items.map((item) => [item.path, item.size, item.r2Key.split("#")[1]])).toStrictEqual([
      ["a.jpg", 10, "format=jpg&length=10&offset=0"],
      ["b.jpg", 20, "format=jpg&length=20&offset=10"],
      ["c.jpg", 30, "format=jpg&length=30&offset=30"],
    ]);
    for (const [i, item] of items.entries()) {
      const response = await fetch(workspaceThumbnailUrl(`${standin.url}/host`, item.r2Key));
      expect(new Uint8Array(await response.arrayBuffer())).toStrictEqual(parts[i]);
    }
    const uploads = (await recorded()).filter((r) => r.type === "upload");
    expect(uploads.map((u) => [u.r2Key, u.contentType, u.size])).toStrictEqual([
      [target.r2Key, "application/octet-stream", 60],
    ]);
  });

  test("an aborted sync sends nothing", async () => {
    const target = await packTarget();
    const { found } = matchCloudThumbnails(batch, [answer("a.jpg", parts[0]!)]);
    await expect(uploadThumbnailPack(target, found, AbortSignal.abort())).rejects.toBeInstanceOf(
      UploadCancelledError,
    );
    expect((await recorded()).filter((r) => r.type === "upload")).toStrictEqual([]);
  });
});

describe("the manifest", () => {
  test.each([
    ["two items: two lines, no final LF", [{ path: "a", size: 1 }, { path: "b" }]],
    ["no items: the empty text, still uploaded", []],
  ])("%s", async (_name, items) => {
    const { client, tokens } = await signedIn();
    const { scanId } = await beginScan(client);
    const key = await uploadThumbnailManifest(
      client,
      tokens,
      scanId,
      items,
      new AbortController().signal,
    );
    const text = await (await fetch(workspaceThumbnailUrl(`${standin.url}/host`, key))).text();
    expect(text).toBe(items.map((item) => JSON.stringify(item)).join("\n"));
    const uploads = (await recorded()).filter((r) => r.type === "upload");
    expect(uploads.map((u) => [u.r2Key, u.contentType, u.status])).toStrictEqual([
      [key, "application/x-ndjson", 200],
    ]);
  });

  test("asks for a fresh token, and an answer that is not OK fails it with its status", async () => {
    let minted = 0;
    const tokens = cloudTokenSource(() => ((minted += 1), standin.mint("user-1")));
    const client = createCloudClient(await tokens.token(), standin.url);
    const { scanId } = await beginScan(client);
    await standin.control("fault", { uploadStatuses: [500] });
    await expect(
      uploadThumbnailManifest(client, tokens, scanId, [], new AbortController().signal),
    ).rejects.toThrow("Thumbnail manifest upload failed with 500.");
    expect(minted).toBe(2);
    // One request: the manifest is not retried.
    expect((await recorded()).filter((r) => r.type === "upload")).toHaveLength(1);
  });
});
