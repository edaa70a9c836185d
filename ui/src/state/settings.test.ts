import { afterEach, describe, expect, test, vi } from "vitest";
import {
  DEVICE_ID_KEY,
  authRecordAsksReload,
  markOnboardingTourSeen,
  parseDefaultOff,
  parseDefaultOn,
  parsePullVersion,
  parseScanIds,
  parseScanMode,
  parseShowLocalScans,
  parseWorkspacePullStatus,
  readDeviceId,
  readOnboardingTourSeen,
} from "./settings";

// Storage whose every call throws, as a refused or missing storage does, or a plain map.
function useStorage(kind: "throwing" | "working"): Map<string, string> {
  const stored = new Map<string, string>();
  const fail = () => {
    throw new Error("storage refused");
  };
  const localStorage =
    kind === "throwing"
      ? { getItem: fail, setItem: fail }
      : {
          getItem: (key: string) => stored.get(key) ?? null,
          setItem: (key: string, value: string) => void stored.set(key, value),
        };
  vi.stubGlobal("window", { localStorage });
  return stored;
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("booleans", () => {
  test.each([
    [null, true, false, true],
    ["true", true, true, true],
    ["false", false, false, false],
    ["yes", false, false, true],
    ["", false, false, true],
  ])("stored %j", (text, defaultOn, defaultOff, showLocalScans) => {
    expect(parseDefaultOn(text)).toBe(defaultOn);
    expect(parseDefaultOff(text)).toBe(defaultOff);
    expect(parseShowLocalScans(text)).toBe(showLocalScans);
  });
});

describe("scan mode, ids", () => {
  test.each([
    ["complete", "fast"],
    ["x", "fast"],
    [null, "fast"],
    ["fast", "fast"],
    ["metadataOnly", "metadataOnly"],
  ])("scan mode %j", (text, mode) => expect(parseScanMode(text)).toBe(mode));

  test.each([
    ['{"a":1}', []],
    ['["a","",3]', ["a"]],
    ["[", []],
    [null, []],
    ['["b","c"]', ["b", "c"]],
  ])("added ids %j", (text, ids) => expect(parseScanIds(text)).toEqual(ids));
});

describe("pull records", () => {
  test.each([
    ["7", 7],
    ["7.9", 7],
    ["-1", 0],
    ["x", 0],
    [null, 0],
    ["Infinity", 0],
  ])("version key %j", (text, version) => expect(parsePullVersion(text)).toBe(version));

  const record = {
    cloudThumbnailCount: 1,
    importedCount: 2,
    lastPulledAt: "2026-03-01T10:00:00.000Z",
    localChangeCount: 3,
    metadataUpdateCount: 4,
    staleRemoteCount: 5,
    skippedCount: 6,
    refusedCount: 8,
    version: 7,
    workspaceId: "w1",
    workspaceName: "Studio",
  };
  const parse = (changes: object) =>
    parseWorkspacePullStatus(JSON.stringify({ ...record, ...changes }), "w1");

  test("a whole record is taken as stored", () => expect(parse({})).toEqual(record));

  test.each([
    ["another workspace", { workspaceId: "w2" }],
    ["lastPulledAt not text", { lastPulledAt: 5 }],
    ["version not a number", { version: "7" }],
  ])("%s reads as none", (_name, changes) => expect(parse(changes)).toBeNull());

  test.each([
    ["{", null],
    ["null", null],
    ["[]", null],
  ])("text %j reads as none", (text) => expect(parseWorkspacePullStatus(text, "w1")).toBeNull());

  test.each([
    [-2, 0],
    [2.7, 2],
    ["3", 0],
    [null, 0],
    // A status stored before a count existed.
    [undefined, 0],
  ])("count %j reads %d", (count, whole) => {
    const status = parse({ importedCount: count, skippedCount: count, refusedCount: count });
    expect(status?.importedCount).toBe(whole);
    expect(status?.skippedCount).toBe(whole);
    expect(status?.refusedCount).toBe(whole);
  });

  test.each([
    [-3.5, 0],
    [9.99, 9],
  ])("version %d reads %d", (version, whole) => expect(parse({ version })?.version).toBe(whole));

  test.each([[42], [null], [undefined]])("name %j reads Workspace", (workspaceName) =>
    expect(parse({ workspaceName })?.workspaceName).toBe("Workspace"),
  );
});

describe("device id, tour", () => {
  test("the device id is created once and then kept", () => {
    const stored = useStorage("working");
    const id = readDeviceId();
    expect(id).toMatch(/^[0-9a-f-]{36}$/);
    expect(stored.get(DEVICE_ID_KEY)).toBe(id);
    expect(readDeviceId()).toBe(id);
  });

  test("a throwing storage gives a new device id each read and stores none", () => {
    useStorage("throwing");
    const first = readDeviceId();
    expect(first).toMatch(/^[0-9a-f-]{36}$/);
    expect(readDeviceId()).not.toBe(first);
  });

  // One module instance per file: the failed read comes before any mark sets the page flag.
  test("a tour that cannot be read counts as seen; once marked it stays seen", () => {
    useStorage("throwing");
    expect(readOnboardingTourSeen()).toBe(true);
    useStorage("working");
    expect(readOnboardingTourSeen()).toBe(false);
    useStorage("throwing");
    markOnboardingTourSeen();
    useStorage("working");
    expect(readOnboardingTourSeen()).toBe(true);
  });
});

describe("auth reaction", () => {
  const record = (isSignedIn: unknown) => JSON.stringify({ isSignedIn, updatedAt: 1 });
  test.each([
    ["own false, record true", false, record(true), true],
    ["own true, record false", true, record(false), true],
    ["equal", true, record(true), false],
    ["unparsable", false, "{", false],
    ["key removed", false, null, false],
    ["isSignedIn not a boolean", false, record("true"), false],
    ["not an object", false, "true", false],
  ])("%s", (_name, own, value, reloads) => expect(authRecordAsksReload(value, own)).toBe(reloads));
});
