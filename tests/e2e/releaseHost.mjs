// A release host for the update tests: serves a release document and an archive over loopback
// http, signed at test time with a key that lives only in this process (minisign's format:
// Ed25519 over the archive's BLAKE2b-512, and over the signature with its trusted comment).
import { createHash, generateKeyPairSync, randomBytes, sign } from "node:crypto";
import { createServer } from "node:http";
import { sleep } from "./harness.mjs";

export function makeSigner() {
  const { publicKey, privateKey } = generateKeyPairSync("ed25519");
  const keyId = randomBytes(8);
  const raw = Buffer.from(publicKey.export({ format: "jwk" }).x, "base64url");
  return {
    keyId,
    pubkey: Buffer.concat([Buffer.from("Ed"), keyId, raw]).toString("base64"),
    /** The .minisig text of `bytes`; `keyIdOverride` names another key in it. */
    sign(bytes, keyIdOverride = keyId) {
      const trusted = "timestamp:1765000000\tfile:update.tar";
      const hash = createHash("blake2b512").update(bytes).digest();
      const signature = sign(null, hash, privateKey);
      const global = sign(null, Buffer.concat([signature, Buffer.from(trusted)]), privateKey);
      const body = Buffer.concat([Buffer.from("ED"), keyIdOverride, signature]).toString("base64");
      return (
        `untrusted comment: signature from the test key\n${body}\n` +
        `trusted comment: ${trusted}\n${global.toString("base64")}\n`
      );
    },
  };
}

/**
 * `state.document` is the release document (null: 404), `state.archive` the archive's bytes,
 * sent in `state.chunks` pieces with a pause between them, with a Content-Length unless
 * `state.sendLength` is false. `fetched(path)` counts the requests; `holdChecks()` holds the
 * answers to the release document until the function it answers is called.
 */
export async function startReleaseHost() {
  const state = { document: null, archive: null, chunks: 4, sendLength: true };
  const counts = new Map();
  let held = null;
  let release = () => {};
  const server = createServer(async (request, response) => {
    counts.set(request.url, (counts.get(request.url) ?? 0) + 1);
    if (request.url === "/latest.json" && held) await held;
    if (request.url === "/latest.json" && state.document) {
      response.writeHead(200, { "Content-Type": "application/json" });
      response.end(JSON.stringify(state.document));
      return;
    }
    if (request.url === "/update.tar" && state.archive) {
      const archive = state.archive;
      response.writeHead(200, state.sendLength ? { "Content-Length": archive.length } : {});
      const size = Math.ceil(archive.length / state.chunks);
      for (let at = 0; at < archive.length; at += size) {
        response.write(archive.subarray(at, at + size));
        await sleep(400);
      }
      response.end();
      return;
    }
    response.writeHead(404);
    response.end();
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const base = `http://127.0.0.1:${server.address().port}`;
  return {
    state,
    url: (path) => base + path,
    fetched: (path) => counts.get(path) ?? 0,
    /** Offers `version` with `notes`, its archive signed by `signature`. */
    offer(version, notes, signature) {
      state.document = {
        version,
        notes,
        pub_date: "2026-12-01T10:00:00Z",
        platforms: { "linux-x86_64": { url: base + "/update.tar", signature } },
      };
    },
    holdChecks() {
      held = new Promise((resolve) => (release = resolve));
      return () => {
        held = null;
        release();
      };
    },
    close: () => {
      release();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}
