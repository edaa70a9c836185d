/// <reference types="node" />
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, describe, expect, test, vi } from "vitest";
import type { ScanThumbnail } from "../../native/records";
import { testEntry } from "./testEntry";
import {
  bytesToBase64,
  downloadWorkspaceThumbnails,
  workspaceThumbnailUrl,
  type CacheCloudThumbnail,
} from "./workspaceThumbnails";

describe("workspaceThumbnailUrl", () => {
  test.each([
    ["thumbs/a.jpg", "https://host.example/thumbs/a.jpg"],
    ["packs/p1.pack#item=3&v=2", "https://host.example/packs/p1.pack%23item%3D3%26v%3D2"],
    ["a b/c d.jpg", "https://host.example/a%20b/c%20d.jpg"],
    ["Été/ß 😀.jpg", "https://host.example/%C3%89t%C3%A9/%C3%9F%20%F0%9F%98%80.jpg"],
    ["x/?y/%z", "https://host.example/x/%3Fy/%25z"],
  ])("%s", (key, url) => {
    expect(workspaceThumbnailUrl("https://host.example", key)).toBe(url);
  });
});

test("Base64 of a large body equals the standard encoding", () => {
  const bytes = new Uint8Array(300_000).map((_, i) => (i * 7919) % 256);
  expect(bytesToBase64(bytes)).toBe(Buffer.from(bytes).toString("base64"));
});

// The web host: each path answers as the table says, and the paths asked are recorded.
const ROUTES: Record<string, { status: number; type?: string; body: Buffer }> = {
  "/t/ok.png": { status: 200, type: "image/png", body: Buffer.from([0x89, 0x50, 0x4e, 0x47]) },
  "/t/untyped.bin": { status: 200, body: Buffer.from("raw-bytes") },
  "/t/gone.jpg": { status: 404, type: "text/plain", body: Buffer.from("no") },
};
let server: Server;
let base: string;
const asked: string[] = [];

beforeAll(async () => {
  server = createServer((request, response) => {
    asked.push(request.url ?? "");
    const route = ROUTES[request.url ?? ""];
    if (!route) {
      response.writeHead(500).end();
      return;
    }
    // Node adds no Content-Type of its own when none is set.
    response.writeHead(route.status, route.type ? { "Content-Type": route.type } : {});
    response.end(route.body);
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});
afterAll(() => new Promise((resolve) => server.close(resolve)));

const answered = (args: Parameters<CacheCloudThumbnail>[0]): ScanThumbnail => ({
  contentType: args.contentType,
  dataBase64: args.dataBase64,
  sizeBytes: 1,
  orientation: null,
});

describe("downloadWorkspaceThumbnails", () => {
  test("downloads through the loopback host: OK, not OK, no Content-Type, network error", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const cache = vi.fn<CacheCloudThumbnail>(async (args) => answered(args));
    const entries = [
      testEntry("ok.png", { thumbnailR2Key: "t/ok.png" }),
      testEntry("untyped.bin", {
        thumbnailR2Key: "t/untyped.bin",
        thumbnailContentType: "image/webp",
      }),
      testEntry("gone.jpg", { thumbnailR2Key: "t/gone.jpg" }),
    ];
    const result = await downloadWorkspaceThumbnails("s1", entries, base, cache);
    expect(new Set(result.failed)).toEqual(new Set(["gone.jpg"]));
    expect(Object.fromEntries(result.loaded.map(([path, t]) => [path, t.contentType]))).toEqual({
      "ok.png": "image/png",
      "untyped.bin": "image/webp",
    });
    expect(
      cache.mock.calls
        .map(([args]) => args)
        .sort((a, b) => a.relativePath.localeCompare(b.relativePath)),
    ).toEqual([
      {
        scanId: "s1",
        relativePath: "ok.png",
        r2Key: "t/ok.png",
        contentType: "image/png",
        dataBase64: "iVBORw==",
      },
      {
        scanId: "s1",
        relativePath: "untyped.bin",
        r2Key: "t/untyped.bin",
        contentType: "image/webp",
        dataBase64: Buffer.from("raw-bytes").toString("base64"),
      },
    ]);

    // Without any content type the picture is taken for a JPEG.
    cache.mockClear();
    await downloadWorkspaceThumbnails(
      "s1",
      [testEntry("u", { thumbnailR2Key: "t/untyped.bin" })],
      base,
      cache,
    );
    expect(cache.mock.calls[0]![0].contentType).toBe("image/jpeg");

    // A host that refuses the connection, and a cache that answers nothing, fail per entry.
    const closed = createServer();
    await new Promise<void>((resolve) => closed.listen(0, "127.0.0.1", resolve));
    const closedBase = `http://127.0.0.1:${(closed.address() as AddressInfo).port}`;
    await new Promise((resolve) => closed.close(resolve));
    const offline = await downloadWorkspaceThumbnails(
      "s1",
      [testEntry("a.jpg", { thumbnailR2Key: "t/ok.png" })],
      closedBase,
      cache,
    );
    expect(offline).toEqual({ loaded: [], failed: ["a.jpg"] });
    expect(warn).toHaveBeenCalledWith(
      "Could not load workspace cloud thumbnail",
      expect.anything(),
    );
    const refused = await downloadWorkspaceThumbnails(
      "s1",
      [testEntry("ok.png", { thumbnailR2Key: "t/ok.png" })],
      base,
      async () => null,
    );
    expect(refused).toEqual({ loaded: [], failed: ["ok.png"] });
    warn.mockRestore();
  });

  test("without gatewayBaseUrl nothing is fetched or marked", async () => {
    asked.length = 0;
    const cache = vi.fn<CacheCloudThumbnail>();
    const result = await downloadWorkspaceThumbnails(
      "s1",
      [testEntry("ok.png", { thumbnailR2Key: "t/ok.png" })],
      "",
      cache,
    );
    expect(result).toEqual({ loaded: [], failed: [] });
    expect(asked).toEqual([]);
    expect(cache).not.toHaveBeenCalled();
  });
});
