import { afterEach, describe, expect, it } from "vitest";
import {
  commandErrorText,
  interfaceErrorText,
  invoke,
  isNativeBridgeMissing,
  type TolvaneBridge,
} from "./bridge";

describe("commandErrorText", () => {
  const cases: Array<[string, unknown, string]> = [
    ["a plain text rejection", "Scan not found", "Scan not found"],
    ["an error object", new Error("disk gone"), "disk gone"],
    ["an empty text", "", "Could not load."],
    ["an error without message", new Error(""), "Could not load."],
    ["an object", { message: "not an Error" }, "Could not load."],
    ["null", null, "Could not load."],
  ];
  it.each(cases)("%s", (_name, error, expected) => {
    expect(commandErrorText(error, "Could not load.")).toBe(expected);
  });
});

describe("interfaceErrorText", () => {
  const line = "Could not load previous scans.";
  it.each([
    [new Error("Sign in first."), "Sign in first."],
    ["Catalogue database error: no such table: scan_sessions", line],
    [
      "Catalogue database error: the disk that holds the catalogue is full.",
      "Could not load previous scans: the disk that holds the catalogue is full.",
    ],
    [null, line],
  ])("%j", (error, shown) => expect(interfaceErrorText(error, line)).toBe(shown));
});

describe("isNativeBridgeMissing", () => {
  const cases: Array<[string, unknown, boolean]> = [
    ["Chromium", new TypeError("Cannot read properties of undefined (reading 'invoke')"), true],
    [
      "JavaScriptCore",
      new TypeError("undefined is not an object (evaluating 'window.__TOLVANE__.invoke')"),
      true,
    ],
    ["another type error", new TypeError("x is not a function"), false],
    ["a text naming invoke", "reading 'invoke'", false],
    ["a plain error", new Error("reading 'invoke'"), false],
  ];
  it.each(cases)("%s", (_name, error, expected) => {
    expect(isNativeBridgeMissing(error)).toBe(expected);
  });
});

describe("invoke", () => {
  const globals = globalThis as { window?: { __TOLVANE__?: TolvaneBridge } };
  afterEach(() => {
    delete globals.window;
  });

  it("passes the command and arguments and returns the reply unchanged", async () => {
    const calls: unknown[] = [];
    globals.window = {
      __TOLVANE__: {
        invoke: async (command, args) => {
          calls.push([command, args]);
          return "thumbnail ping: abc" as never;
        },
        invokeText: async () => "",
        listen: async () => () => {},
        channel: () => ({ id: 1, close: () => {} }),
      },
    };
    await expect(invoke("local_thumbnail_ping", { scanId: "abc" })).resolves.toBe(
      "thumbnail ping: abc",
    );
    expect(calls).toEqual([["local_thumbnail_ping", { scanId: "abc" }]]);
  });

  it("passes a rejection through unchanged", async () => {
    globals.window = {
      __TOLVANE__: {
        invoke: () => Promise.reject("Scan not found"),
        invokeText: async () => "",
        listen: async () => () => {},
        channel: () => ({ id: 1, close: () => {} }),
      },
    };
    await expect(invoke("get_scan_progress", { scanId: "x" })).rejects.toBe("Scan not found");
  });

  it("rejects, not throws, when the bridge is missing", async () => {
    globals.window = {};
    const reply = invoke("list_mounted_drives");
    await expect(reply).rejects.toSatisfy(isNativeBridgeMissing);
  });
});
