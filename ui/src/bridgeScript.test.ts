// The pure steps of the bridge script that the application injects into every page: how an
// invocation's arguments are written and cut into parts, and how a held reply is read back.
// The script runs here as the application runs it, with test settings and a receiver for its
// steps in place of the page.
import { readFileSync } from "node:fs";
import { deflateRawSync } from "node:zlib";
import { describe, expect, it } from "vitest";

const SOURCE = readFileSync(
  new URL("../../src/framework/bridge_script.js", import.meta.url),
  "utf8",
);

const RUN = "\u001e";
const END = "\u001d";
const ENCODING_HEADER = "X-Tolvane-Encoding";

type Steps = {
  jsonPieces: (value: unknown, path: Set<object>) => Iterable<string>;
  unwritable: (error: unknown, value: unknown) => string;
  partsOf: (pieces: Iterable<string>) => Iterable<string | null>;
  partQueue: (parts: Iterable<string | null>) => {
    next: () => Promise<{ part: string; last: boolean }>;
    stop: () => void;
  };
  settle: (response: Response) => Promise<unknown>;
  settleText: (response: Response) => Promise<string>;
  taken: Record<string, number>;
};

function bridgeSteps(part = 8 << 20): Steps {
  const install = new Function(`${SOURCE}\nreturn installBridge;`)() as (
    settings: object,
    takeSteps: (steps: Steps) => void,
  ) => void;
  let steps: Steps | undefined;
  install(
    {
      token: "token",
      large: 1 << 20,
      part,
      payloadPath: "/__bridge/",
      encodingHeader: ENCODING_HEADER,
      encoding: "deflate-raw",
      runMark: RUN,
      endMark: END,
      automation: false,
    },
    (taken) => (steps = taken),
  );
  if (steps === undefined) throw new Error("the bridge script handed over no steps");
  return steps;
}

describe("arguments written in pieces", () => {
  const { jsonPieces, unwritable } = bridgeSteps();
  const written = (value: unknown) => [...jsonPieces(value, new Set())];
  const long = Array.from({ length: 1300 }, (_, at) => (at % 3 === 0 ? { at } : at));
  const shared = { kind: "shared" };
  class Entry {
    constructor(readonly name: string) {}
  }
  const cases: Array<[string, unknown]> = [
    ["a number", 7],
    ["null", null],
    ["an empty object", {}],
    ["an object of unwritable members", { gone: undefined, call: () => 1 }],
    ["nested objects", { a: { b: { c: "d" } }, e: [1, 2], f: "\u2028é😀" }],
    ["undefined and functions among members", { a: 1, b: undefined, c: () => 2, d: 3 }],
    ["an object without a prototype", Object.assign(Object.create(null), { a: 1 })],
    ["toJSON", { when: new Date(0), custom: { toJSON: () => "mine" } }],
    ["a class instance and a Map", { entry: new Entry("x"), map: new Map([[1, 2]]) }],
    ["a short array", Array.from({ length: 255 }, (_, at) => at)],
    ["a long array", long],
    ["a long array with holes", Object.assign(new Array(600), { 3: 1 })],
    ["long arrays inside objects", { entries: long, more: { entries: long, n: 1 } }],
    ["one value twice, not in a circle", { a: shared, b: [shared], c: { d: shared } }],
  ];
  it.each(cases)("%s read as JSON.stringify writes them", (_name, value) => {
    expect(written(value).join("")).toBe(JSON.stringify(value));
  });

  it("writes a long array a run of elements at a time", () => {
    expect(written(long).length).toBeGreaterThan(2);
  });

  it("rejects a circle with the engine's own words", () => {
    const circle: Record<string, unknown> = { name: "loop" };
    circle.self = { back: circle };
    let thrown: unknown;
    try {
      written(circle);
    } catch (error) {
      thrown = error;
    }
    expect(thrown).toBeDefined();
    let engine = "";
    try {
      JSON.stringify(circle);
    } catch (error) {
      engine = String(error);
    }
    expect(unwritable(thrown, circle)).toBe(engine);
    expect(engine).toMatch(/circular|cyclic/i);
  });

  it("passes any other failure on as its text", () => {
    const value = { size: 1n };
    expect(() => written(value)).toThrow(TypeError);
    expect(unwritable(new TypeError("no BigInt"), value)).toBe("TypeError: no BigInt");
  });
});

describe("parts of a large argument", () => {
  const { partsOf, partQueue } = bridgeSteps(4);
  const parts = (pieces: string[]) => [...partsOf(pieces)].filter((part) => part !== null);
  const cases: Array<[string, string[], string[]]> = [
    ["one long piece", ["abcdefghij"], ["abcd", "efgh", "ij"]],
    ["pieces that fill a part exactly", ["ab", "cd"], ["abcd"]],
    ["pieces across parts", ["a", "bcdef", "g", "hi"], ["abcd", "efgh", "i"]],
    ["no text", [], [""]],
    ["an empty piece", [""], [""]],
    ["a surrogate pair at the cut", ["abc😀d"], ["abc", "😀d"]],
    ["a surrogate pair ending the part", ["ab😀", "c"], ["ab😀", "c"]],
  ];
  it.each(cases)("%s", (_name, pieces, expected) => {
    expect(parts(pieces)).toEqual(expected);
  });

  it("hands parts over in order, the last marked, making at most two ahead", async () => {
    let made = 0;
    const queue = partQueue(
      (function* () {
        for (const part of ["a", "b", "c", "d"]) {
          made++;
          yield part;
        }
      })(),
    );
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(made).toBe(2);
    const taken = [];
    for (;;) {
      const next = await queue.next();
      taken.push(next);
      if (next.last) break;
    }
    expect(taken).toEqual([
      { part: "a", last: false },
      { part: "b", last: false },
      { part: "c", last: false },
      { part: "d", last: true },
    ]);
  });

  it("fails the reader with what writing a part threw", async () => {
    const failure = new TypeError("unwritable member");
    const queue = partQueue(
      (function* () {
        yield "a";
        throw failure;
      })(),
    );
    await expect(queue.next()).rejects.toMatchObject({ error: failure });
  });
});

describe("a held reply read back", () => {
  // Bytes in chunks of `size`, cutting marks and characters wherever they fall.
  function reply(text: string, size: number, init: ResponseInit = {}, deflated = false) {
    let bytes: Uint8Array = new TextEncoder().encode(text);
    if (deflated) bytes = new Uint8Array(deflateRawSync(bytes));
    const body = new ReadableStream<Uint8Array>({
      start(controller) {
        for (let at = 0; at < bytes.length; at += size) {
          controller.enqueue(bytes.slice(at, at + size));
        }
        controller.close();
      },
    });
    const headers = deflated ? { [ENCODING_HEADER]: "deflate-raw" } : undefined;
    return new Response(body, { headers, ...init });
  }

  const cases: Array<[string, string, unknown]> = [
    ["a reply without runs", '{"a":1,"b":"é😀"}', { a: 1, b: "é😀" }],
    ["an array in runs", `${RUN}1,2${RUN}3${END}`, [1, 2, 3]],
    [
      "runs of a member among other members",
      `{"entries":${RUN}{"n":1}${RUN}{"n":"é"}${END},"count":2}`,
      { entries: [{ n: 1 }, { n: "é" }], count: 2 },
    ],
    [
      "two arrays, one of them nested",
      `{"a":${RUN}1${END},"b":{"c":${RUN}2,3${RUN}4${END}}}`,
      { a: [1], b: { c: [2, 3, 4] } },
    ],
    [
      "the reply's own text beginning with a NUL",
      `{"s":"\\u0000x","a":${RUN}"\\u00000"${END}}`,
      { s: "\u0000x", a: ["\u00000"] },
    ],
  ];
  describe.each([
    ["whole", 1 << 20, false],
    ["a byte at a time", 1, false],
    ["deflated", 3, true],
  ])("%s", (_how, size, deflated) => {
    const { settle, settleText } = bridgeSteps();
    it.each(cases)("%s, as a value", async (_name, marked, value) => {
      await expect(settle(reply(marked, size, {}, deflated))).resolves.toEqual(value);
    });
    it.each(cases)("%s, as JSON text", async (_name, marked, value) => {
      const answer = await settleText(reply(marked, size, {}, deflated));
      expect(answer).toBe(JSON.stringify(value));
    });
  });

  it("counts the deflated replies and the arrays read in runs", async () => {
    const { settle, taken } = bridgeSteps();
    await settle(reply(`{"a":${RUN}1${END},"b":${RUN}2${END}}`, 2, {}, true));
    expect(taken).toMatchObject({ deflated: 1, runs: 2 });
  });

  it("rejects with the reply's value when the command failed", async () => {
    const { settle, settleText } = bridgeSteps();
    const failed = { status: 400 };
    await expect(settle(reply('"Scan not found"', 4, failed))).rejects.toBe("Scan not found");
    await expect(settleText(reply(`{"e":${RUN}1${END}}`, 4, failed))).rejects.toEqual({ e: [1] });
  });

  it("fails a reply that ends inside a run as JSON that ended early", async () => {
    const { settle } = bridgeSteps();
    await expect(settle(reply(`{"a":${RUN}1,2`, 3))).rejects.toThrow(
      new SyntaxError("JSON Parse error: Unexpected EOF"),
    );
  });
});
