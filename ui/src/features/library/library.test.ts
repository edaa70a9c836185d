import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { CatalogueScanSession, MountedDrive } from "../../native/records";
import { startPolling } from "../../native/polling";
import { savedSession } from "../../native/testRecords";
import { driveCapacity, driveCapacityForSession, driveCapacityLevel } from "../catalogue/capacity";
import {
  autoIndexDecision,
  detectionPass,
  ejectRefusal,
  sameMountedDriveList,
  vanishedDriveDecision,
  type DetectionMemory,
} from "./detection";
import { createDetectionScheduler } from "./detectionScheduler";
import {
  groupSessions,
  libraryCounters,
  libraryView,
  sidebarLists,
  sortSessions,
} from "./libraryOrder";

const VOLUMES = "/media/u";

function drive(name: string, fields: Partial<MountedDrive> = {}): MountedDrive {
  return {
    name,
    mountPath: `${VOLUMES}/${name}`,
    fingerprint: `fp-${name}`,
    isRemovable: true,
    totalBytes: 1000,
    availableBytes: 500,
    detectionNotes: [],
    ...fields,
  };
}

const scan = (rootPath: string, fields: Partial<CatalogueScanSession> = {}) =>
  savedSession(rootPath, {
    rootPath,
    scannedAt: "2026-01-01T00:00:00Z",
    savedAt: "2026-01-01T00:00:00Z",
    entries: 1,
    ...fields,
  });

const names = (sessions: readonly CatalogueScanSession[]) =>
  sessions.map((session) => session.rootPath.split("/").pop());

describe("capacity", () => {
  test.each([
    ["free share exactly 10", 100, 10, "full"],
    ["free share 11", 100, 11, "low"],
    ["free share exactly 25", 100, 25, "low"],
    ["free share 26", 100, 26, "healthy"],
    ["total 0", 0, 0, "unknown"],
    ["total missing", null, 10, "unknown"],
    ["available missing", 100, null, "unknown"],
  ])("%s", (_name, total, available, level) =>
    expect(driveCapacityLevel(driveCapacity(total, available))).toBe(level),
  );

  test.each([
    [100, 150, 0],
    [100, -50, 100],
    [200, 50, 75],
  ])("total %d, available %d: %d %% used", (total, available, used) =>
    expect(driveCapacity(total, available)?.usedPercent).toBe(used),
  );

  test.each([
    ["mounted drive beats saved totals", `${VOLUMES}/Alpha`, 9, 1, [1000, 500]],
    ["folder inside a mounted drive", `${VOLUMES}/Alpha/Shoots`, 9, 1, [1000, 500]],
    ["unmounted volume root keeps saved totals", `${VOLUMES}/Gone`, 90, 10, [90, 10]],
    ["unmounted folder has none", `${VOLUMES}/Gone/Shoots`, 90, 10, null],
    ["workspace scan without totals", "workspace://Studio/Card", null, null, [500e9, 375e9]],
    ["workspace scan with totals", "workspace://Studio/Card", 800, 200, [800, 200]],
  ])("%s", (_name, rootPath, totalBytes, availableBytes, expected) => {
    const capacity = driveCapacityForSession(scan(rootPath, { totalBytes, availableBytes }), [
      drive("Alpha"),
    ]);
    expect(capacity && [capacity.totalBytes, capacity.availableBytes]).toEqual(expected);
  });
});

describe("detection", () => {
  const empty = (): DetectionMemory => ({
    knownFingerprints: null,
    suppressed: { fingerprints: new Set(), roots: new Set() },
    pendingScans: [],
  });
  const context = {
    sessions: [],
    isScanning: false,
    autoIndex: false,
    autoScanningFingerprint: null,
  };

  test.each<[string, Partial<MountedDrive>]>([
    ["name", { name: "Other" }],
    ["mountPath", { mountPath: "/media/u/Other" }],
    ["fingerprint", { fingerprint: "other" }],
    ["isRemovable", { isRemovable: false }],
    ["totalBytes", { totalBytes: 1 }],
    ["availableBytes", { availableBytes: null }],
    ["detectionNotes", { detectionNotes: ["usb"] }],
  ])("sameMountedDriveList sees a changed %s", (_field, change) => {
    expect(sameMountedDriveList([drive("A")], [drive("A")])).toBe(true);
    expect(sameMountedDriveList([drive("A")], [drive("A", change)])).toBe(false);
  });

  test("the first pass offers the first drive without a scan, later passes only new ones", () => {
    const sessions = [scan(`${VOLUMES}/Alpha`)];
    const ctx = { ...context, sessions };
    const first = detectionPass(empty(), [drive("Alpha"), drive("Bravo")], ctx);
    expect(first.decision).toMatchObject({ kind: "promptManualScan", drive: { name: "Bravo" } });
    expect(first.decision).toHaveProperty(
      "message",
      "Detected Bravo. Auto-indexing is off; select it when you are ready.",
    );
    const same = detectionPass(first.memory, [drive("Alpha"), drive("Bravo")], ctx);
    expect(same.decision.kind).toBe("none");
    const gone = detectionPass(same.memory, [drive("Bravo")], ctx);
    const back = detectionPass(gone.memory, [drive("Alpha"), drive("Bravo")], ctx);
    expect(back.decision).toMatchObject({
      kind: "browseExisting",
      message: "Detected Alpha. Existing catalogue is ready to browse.",
    });
  });

  test.each([
    ["fingerprint", { fingerprints: new Set(["fp-Bravo"]), roots: new Set<string>() }],
    ["root", { fingerprints: new Set<string>(), roots: new Set(["/media/u/bravo"]) }],
  ])("a drive suppressed by %s is skipped, and the suppression pruned when it leaves", (_n, s) => {
    const memory = { ...empty(), suppressed: s };
    const pass = detectionPass(memory, [drive("Bravo"), drive("Charlie")], context);
    expect(pass.decision).toMatchObject({ drive: { name: "Charlie" } });
    expect(pass.memory.suppressed).toEqual(s);
    const left = detectionPass(pass.memory, [drive("Charlie")], context);
    expect(left.memory.suppressed.fingerprints.size + left.memory.suppressed.roots.size).toBe(0);
  });

  test("with the saved scans unknown a pass decides nothing and remembers no drive", () => {
    const auto = { ...context, autoIndex: true };
    const unknown = detectionPass(empty(), [drive("Alpha")], { ...auto, sessions: null });
    expect(unknown.decision.kind).toBe("none");
    expect(unknown.memory.knownFingerprints).toBeNull();
    // Once the listing succeeds the pass is a first pass: a catalogued drive is not rescanned.
    const sessions = [scan(`${VOLUMES}/Alpha`)];
    const known = detectionPass(unknown.memory, [drive("Alpha"), drive("Bravo")], {
      ...auto,
      sessions,
    });
    expect(known.decision).toMatchObject({ kind: "autoScan", drive: { name: "Bravo" } });
  });

  test("pending scans of drives that left are dropped", () => {
    const memory = { ...empty(), pendingScans: [{ drive: drive("A"), startedAt: 1 }] };
    expect(detectionPass(memory, [drive("B")], context).memory.pendingScans).toEqual([]);
  });

  test.each([
    ["auto-indexing on", { autoIndex: true }, "autoScan"],
    ["auto-indexing off", {}, "promptManualScan"],
    ["a scan running", { autoIndex: true, isScanning: true }, "none"],
    [
      "already being auto-scanned",
      { autoIndex: true, autoScanningFingerprint: "fp-B" },
      "promptManualScan",
    ],
  ])("autoIndexDecision with %s", (_name, change, kind) =>
    expect(autoIndexDecision(drive("B"), { ...context, ...change }).kind).toBe(kind),
  );

  test("a drive connected during a manual scan is never auto-scanned, also after it ends", () => {
    const auto = { ...context, autoIndex: true };
    const before = detectionPass(empty(), [], auto);
    const during = detectionPass(before.memory, [drive("New")], { ...auto, isScanning: true });
    expect(during.decision.kind).toBe("none");
    expect(detectionPass(during.memory, [drive("New")], auto).decision.kind).toBe("none");
  });

  const onBravo = { scanId: "scan-1", path: "/media/u/Bravo/Shoots" };
  test.each([
    ["a scan running on it", "/media/u/bravo/shoots", onBravo, true, "stopped"],
    ["no scan running", "/media/u/bravo", null, false, "complete"],
    [
      "a scan on it without an id yet",
      "/media/u/bravo",
      { ...onBravo, scanId: null },
      false,
      "complete",
    ],
    [
      "another drive's scan running",
      "/media/u/bravo",
      { scanId: "scan-2", path: "/media/u/Charlie" },
      false,
      null,
    ],
    [
      "a scan of a name that only starts alike",
      "/media/u/bravo",
      { scanId: "scan-3", path: "/media/u/Bravo2" },
      false,
      null,
    ],
  ])("the selected drive vanishes with %s", (_n, path, activeScan, hadScan, status) => {
    const selection = {
      source: "mountedDrive" as const,
      path,
      root: "/media/u/bravo",
      driveFingerprint: "fp-Bravo",
    };
    expect(vanishedDriveDecision(selection, [drive("Alpha")], activeScan)).toEqual({
      kind: "clearSelectedDrive",
      selectedPathWasOnDrive: true,
      hadActiveScanOnDrive: hadScan,
      status,
      message: hadScan ? "Drive disconnected. Scan stopped before saving a new catalogue." : null,
    });
    expect(vanishedDriveDecision(selection, [drive("Bravo")], activeScan)).toBeNull();
  });

  test.each([
    ["a scan inside the drive", true, "/media/u/Bravo/Shoots", "refused"],
    ["a scan elsewhere", true, "/media/u/Alpha", null],
    ["no scan", false, "/media/u/Bravo", null],
  ])("eject with %s", (_name, scanning, path, refused) =>
    expect(ejectRefusal(drive("Bravo"), scanning, path)).toBe(
      refused && "Stop the active scan before ejecting this drive.",
    ),
  );
});

describe("detection scheduler", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function listing() {
    const answers: (() => void)[] = [];
    const runPass = vi.fn(() => new Promise<void>((resolve) => answers.push(resolve)));
    const answer = async () => {
      answers.shift()?.();
      await vi.advanceTimersByTimeAsync(0);
    };
    return { runPass, answer };
  }

  test("two events within 250 ms give one delayed pass", async () => {
    const { runPass, answer } = listing();
    const scheduler = createDetectionScheduler(runPass);
    scheduler.drivesChanged();
    await answer();
    await vi.advanceTimersByTimeAsync(100);
    scheduler.drivesChanged();
    await answer();
    expect(runPass).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(249);
    expect(runPass).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(runPass).toHaveBeenCalledTimes(3);
    await answer();
    await vi.advanceTimersByTimeAsync(1000);
    expect(runPass).toHaveBeenCalledTimes(3);
    scheduler.stop();
  });

  test("a pending listing skips its tick; an event meeting it runs once it answers", async () => {
    const { runPass, answer } = listing();
    const scheduler = createDetectionScheduler(runPass);
    const stop = startPolling(() => scheduler.pass(), 500, "poll");
    expect(runPass).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1500);
    expect(runPass).toHaveBeenCalledTimes(1);
    scheduler.drivesChanged();
    expect(runPass).toHaveBeenCalledTimes(1);
    await answer();
    expect(runPass).toHaveBeenCalledTimes(2);
    stop();
    scheduler.stop();
  });
});

describe("grouping and order", () => {
  const mounted = [drive("Alpha")];

  test.each([
    ["a volume root", `${VOLUMES}/Alpha`, true, false],
    ["a folder on a drive", `${VOLUMES}/Alpha/Shoots`, true, false],
    ["a folder on this computer", "/home/u/Shoots", true, true],
    ["a folder on a drive never listed", `${VOLUMES}/Other/Shoots`, false, false],
    ["the file-system root", "/", false, false],
    ["a workspace drive", "workspace://Team/Card", false, false],
  ])(
    "%s is connected with Alpha listed: %s, with nothing listed: %s",
    (_name, root, listed, bare) => {
      const session = scan(root);
      expect(groupSessions([session], mounted, "name", "asc").connected.length).toBe(
        listed ? 1 : 0,
      );
      expect(groupSessions([session], [], "name", "asc").connected.length).toBe(bare ? 1 : 0);
      expect(libraryCounters([session], [], [], new Map(), 0).connected).toBe(bare ? 1 : 0);
    },
  );

  test.each([
    ["asc", ["Green", "Blue", "RedA", "RedB", "NoneA", "NoneB"]],
    ["desc", ["RedA", "RedB", "Blue", "Green", "NoneA", "NoneB"]],
  ] as const)("colour sort %s", (direction, order) => {
    const sessions = [
      scan("/x/NoneB"),
      scan("/x/RedB", { color: "red" }),
      scan("/x/NoneA", { color: "plaid" }),
      scan("/x/Blue", { color: "blue" }),
      scan("/x/RedA", { color: "red" }),
      scan("/x/Green", { color: "green" }),
    ];
    expect(names(sortSessions(sessions, "color", direction, []))).toEqual(order);
  });

  test.each([
    ["totalSize", "asc", ["Folder", "Bravo", "Alpha"]],
    ["freeSpace", "asc", ["Folder", "Alpha", "Bravo"]],
    ["usedSpace", "desc", ["Alpha", "Bravo", "Folder"]],
    ["lastScanned", "desc", ["Bravo", "Alpha", "Folder"]],
    ["name", "desc", ["Folder", "Bravo", "Alpha"]],
  ] as const)("%s %s, missing values as 0", (key, direction, order) => {
    const sessions = [
      scan("/media/u/Alpha", { totalBytes: 900, availableBytes: 100, scannedAt: "2026-02-01" }),
      scan("/media/u/Bravo", { totalBytes: 500, availableBytes: 300, scannedAt: "2026-03-01" }),
      scan("/home/u/Folder", { totalBytes: 999, availableBytes: 999 }),
    ];
    expect(names(sortSessions(sessions, key, direction, []))).toEqual(order);
  });

  const library = [scan(`${VOLUMES}/Alpha`), scan("/home/u/Folder"), scan("/"), scan("C:\\")];
  const pendingScans = [{ drive: drive("Charlie"), startedAt: 1 }];
  const drives = [drive("Alpha"), drive("Bravo"), drive("Charlie")];
  const view = (filter: "all" | "connected" | "disconnected", showLocalScans = true) =>
    libraryView(library, drives, pendingScans, {
      filter,
      sortKey: "name",
      direction: "asc",
      showLocalScans,
    });

  test.each([
    ["all", true, ["Alpha", "Folder"], ["Charlie"], ["Bravo"], ["C:\\", ""]],
    ["all", false, ["Alpha", "Folder"], ["Charlie"], ["Bravo"], []],
    ["connected", true, ["Alpha", "Folder"], ["Charlie"], ["Bravo"], []],
    ["disconnected", true, [], [], [], ["C:\\", ""]],
  ] as const)("filter %s, local scans %s", (filter, local, connected, pending, unscanned, rest) => {
    const shown = view(filter, local);
    expect(names(shown.connected)).toEqual(connected);
    expect(shown.pending.map((scan) => scan.drive.name)).toEqual(pending);
    expect(shown.unscanned.map((drive) => drive.name)).toEqual(unscanned);
    expect(names(shown.disconnected)).toEqual(rest);
    expect(shown.empty).toBeNull();
  });

  test.each([
    ["all", [], [], "No drives logged yet"],
    ["connected", [scan(`${VOLUMES}/Gone/Folder`)], [], "No drives connected"],
    ["disconnected", [], [drive("Alpha")], "No drives match this filter."],
    ["all", [scan("/")], [], "No drives match this filter."],
  ] as const)("filter %s with nothing to show", (filter, sessions, mountedDrives, title) => {
    const shown = libraryView(sessions, mountedDrives, [], {
      filter,
      sortKey: "name",
      direction: "asc",
      showLocalScans: false,
    });
    expect(shown.empty?.title).toBe(title);
  });

  test.each([
    ["synced to the own cloud", scan(`${VOLUMES}/Own`, { cloudScanId: "c1" }), [], "library"],
    [
      "added to the workspace",
      scan(`${VOLUMES}/Added`, { cloudScanId: "c2" }),
      [`${VOLUMES}/Added`],
      "workspace",
    ],
    ["added but never synced", scan("/home/u/Added"), ["/home/u/Added"], "workspace"],
    [
      "pulled from the workspace",
      scan("workspace://Team/Card", { id: "workspace:w1" }),
      [],
      "workspace",
    ],
    ["another scan added", scan(`${VOLUMES}/Own`), ["workspace:w1"], "library"],
  ] as const)("the sidebar puts a scan %s under %s", (_name, session, added, list) => {
    const lists = sidebarLists([session], [], [], added, "name", "asc");
    expect({ library: lists.library.length, workspace: lists.workspace.length }).toEqual(
      list === "library" ? { library: 1, workspace: 0 } : { library: 0, workspace: 1 },
    );
  });

  test("the sidebar lists the first 12 and counts every card", () => {
    const many = Array.from({ length: 14 }, (_, i) =>
      scan(`/home/u/F${String(i).padStart(2, "0")}`),
    );
    const sessions = [...many, scan(`${VOLUMES}/Alpha`), scan("workspace://S/Card")];
    const lists = sidebarLists(sessions, drives, pendingScans, [], "name", "asc");
    expect(names(lists.library)).toEqual(["Alpha", ...names(many.slice(0, 11))]);
    expect(names(lists.workspace)).toEqual(["Card"]);
    expect(lists.pending.map((scan) => scan.drive.name)).toEqual(["Charlie"]);
    expect(lists.unscanned.map((drive) => drive.name)).toEqual(["Bravo"]);

    const counts = new Map([
      ["/home/u/F00", 2],
      [`${VOLUMES}/Alpha`, 3],
    ]);
    expect(libraryCounters(sessions, drives, pendingScans, counts, 7)).toEqual({
      all: 16,
      connected: 17,
      disconnected: 1,
      duplicates: 5,
    });
    expect(libraryCounters(sessions, drives, pendingScans, new Map(), 7).duplicates).toBe(7);
  });
});
