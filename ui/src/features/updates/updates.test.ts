import { describe, expect, it } from "vitest";
import { checkForUpdateArgs, type AvailableUpdate } from "../../native/plugins";
import { updateProgress } from "./updateProgress";
import {
  INITIAL_UPDATE_STATE,
  UPDATE_CHECK_TIMEOUT_MS,
  releaseNotesText,
  updateButtons,
  updateHeading,
  updateReducer,
  updateText,
  type UpdateAction,
  type UpdatePrompt,
  type UpdateState,
} from "./updatePrompt";

const release = (version: string, body = "Faster scans."): AvailableUpdate => ({
  rid: 1,
  version,
  currentVersion: "0.1.0",
  date: "2026-12-01T10:00:00Z",
  body,
});

const run = (actions: UpdateAction[], from: UpdateState = INITIAL_UPDATE_STATE) =>
  actions.reduce(updateReducer, from);

const answered = (
  check: number,
  isManual: boolean,
  update: AvailableUpdate | null,
  skippedVersion: string | null = null,
): UpdateAction[] => [
  { type: "checkStarted", check, isManual },
  { type: "checkAnswered", check, isManual, update, skippedVersion },
];

describe("checking", () => {
  it.each([
    ["automatic, nothing newer", false, null, null, null],
    ["manual, nothing newer", true, null, null, "upToDate"],
    ["automatic, the skipped version", false, release("0.1.1"), "0.1.1", null],
    ["manual, the skipped version", true, release("0.1.1"), "0.1.1", "available"],
    ["automatic, another version", false, release("0.1.2"), "0.1.1", "available"],
  ])("%s", (_name, isManual, update, skipped, status) => {
    const state = run(answered(1, isManual, update, skipped));
    expect(state.prompt?.status ?? null).toBe(status);
    // A skipped release stays pending: "Install Update" from a later manual check uses it.
    expect(state.pending).toBe(update);
  });

  it("shows the checking prompt only for a manual check", () => {
    expect(run([{ type: "checkStarted", check: 1, isManual: false }]).prompt).toBeNull();
    expect(run([{ type: "checkStarted", check: 1, isManual: true }]).prompt).toEqual({
      status: "checking",
      isManual: true,
    });
  });

  it("lets the later of two checks fill the dialog", () => {
    const state = run([
      { type: "checkStarted", check: 1, isManual: true },
      { type: "checkStarted", check: 2, isManual: true },
      { type: "checkAnswered", check: 2, isManual: true, update: null, skippedVersion: null },
      // The earlier answer arrives last and is ignored.
      {
        type: "checkAnswered",
        check: 1,
        isManual: true,
        update: release("0.1.1"),
        skippedVersion: null,
      },
      { type: "checkFailed", check: 1, isManual: true, error: "late" },
    ]);
    expect(state.prompt?.status).toBe("upToDate");
    expect(state.pending).toBeNull();
  });

  it("lets an automatic check that starts during a manual one change nothing", () => {
    const error = "Update check failed: no update key is configured.";
    const state = run([
      { type: "checkStarted", check: 1, isManual: true },
      { type: "checkStarted", check: 2, isManual: false },
      { type: "checkFailed", check: 2, isManual: false, error },
      { type: "checkFailed", check: 1, isManual: true, error },
    ]);
    expect(state.prompt).toEqual({ status: "error", isManual: true, message: error });
  });

  it("drops the pending update on a failed check; texts pass unchanged, empty ones fall back", () => {
    const found = run([...answered(1, false, release("0.1.1")), { type: "closed" }]);
    const failed = run(
      [
        { type: "checkStarted", check: 2, isManual: true },
        {
          type: "checkFailed",
          check: 2,
          isManual: true,
          error: "Update check failed: no update key is configured.",
        },
      ],
      found,
    );
    expect(failed.pending).toBeNull();
    expect(failed.prompt).toEqual({
      status: "error",
      isManual: true,
      message: "Update check failed: no update key is configured.",
    });
    // Install without a pending update changes nothing here: the hook runs a manual check.
    expect(updateReducer(failed, { type: "installStarted" })).toBe(failed);

    const empty = run(
      [
        { type: "checkStarted", check: 3, isManual: true },
        { type: "checkFailed", check: 3, isManual: true, error: "" },
      ],
      found,
    );
    expect(empty.prompt).toMatchObject({ message: "Could not check for Tolvane updates." });
    const automatic = run(
      [
        { type: "checkStarted", check: 3, isManual: false },
        { type: "checkFailed", check: 3, isManual: false, error: "offline" },
      ],
      found,
    );
    expect(automatic.prompt).toBeNull();
  });

  it("asks the plug-in with a 15 s time-out", () => {
    expect(checkForUpdateArgs({ timeout: UPDATE_CHECK_TIMEOUT_MS })).toEqual({ timeout: 15000 });
  });
});

describe("installing", () => {
  const available = run(answered(1, true, release("0.1.1")));

  it("counts the download, then shows it installed; a failure keeps the pending update", () => {
    const started = run([{ type: "installStarted" }], available);
    expect(started.prompt).toMatchObject({ status: "installing", downloadedBytes: 0 });
    const progressed = run(
      [
        { type: "installMessage", message: { event: "Started", data: { contentLength: 4000 } } },
        { type: "installMessage", message: { event: "Progress", data: { chunkLength: 1000 } } },
        { type: "installMessage", message: { event: "Progress", data: { chunkLength: 1500 } } },
      ],
      started,
    );
    expect(progressed.prompt).toMatchObject({
      status: "installing",
      downloadedBytes: 2500,
      contentLength: 4000,
    });
    const finished = run([{ type: "installMessage", message: { event: "Finished" } }], progressed);
    expect(finished.prompt?.status).toBe("installed");
    expect(updateHeading(finished.prompt!)).toBe("Update installed.");

    const failed = run([{ type: "installFailed", error: "" }], progressed);
    expect(failed.prompt).toEqual({
      status: "error",
      isManual: true,
      message: "Could not install the Tolvane update.",
    });
    expect(failed.pending).toBe(available.pending);
    expect(updateHeading(failed.prompt!)).toBe("Could not check for updates.");
  });

  // A check from the menu while the download runs, or one started before it that answers now.
  const duringInstall: [string, UpdateAction[]][] = [
    ["a manual check starts", [{ type: "checkStarted", check: 2, isManual: true }]],
    ["an automatic check starts", [{ type: "checkStarted", check: 2, isManual: false }]],
    [
      "a later check finds the release again",
      [
        { type: "checkStarted", check: 2, isManual: true },
        {
          type: "checkAnswered",
          check: 2,
          isManual: true,
          update: release("0.1.1"),
          skippedVersion: null,
        },
      ],
    ],
    [
      "a check started before the install answers",
      [{ type: "checkAnswered", check: 1, isManual: true, update: null, skippedVersion: null }],
    ],
    ["a check fails", [{ type: "checkFailed", check: 1, isManual: true, error: "offline" }]],
  ];
  it.each(duringInstall)("while installing, %s: nothing changes", (_name, actions) => {
    const installing = run(
      [
        { type: "installStarted" },
        { type: "installMessage", message: { event: "Started", data: { contentLength: 4000 } } },
        { type: "installMessage", message: { event: "Progress", data: { chunkLength: 1000 } } },
      ],
      available,
    );
    expect(run(actions, installing)).toBe(installing);
    const installed = run([{ type: "installed" }], installing);
    expect(run(actions, installed)).toBe(installed);
  });

  it.each([
    [0, 4000, "Preparing download...", 18],
    [1000, 4000, "25% downloaded", 25],
    [1, 3, "33% downloaded", 33],
    [5000, 4000, "100% downloaded", 100],
    [1500, undefined, "1.50 KB downloaded", 18],
    [0, undefined, "Preparing download...", 18],
  ])("progress of %d of %s bytes", (downloaded, length, line, bar) => {
    const progress = updateProgress(downloaded, length);
    expect(progress.line).toBe(line);
    expect(progress.barPercent).toBe(bar);
  });
});

describe("the dialog's texts", () => {
  const fields = { version: "0.1.1", currentVersion: "0.1.0", date: null };

  it("offers the release with its notes, or says there are none", () => {
    const prompt: UpdatePrompt = {
      status: "available",
      isManual: false,
      ...fields,
      body: "  Fixes.\n",
    };
    expect(updateText(prompt)).toBe("Tolvane 0.1.1 is available. You have 0.1.0.");
    expect(releaseNotesText(prompt)).toBe("Fixes.");
    expect(releaseNotesText({ ...prompt, body: " \n\t" })).toBe(
      "No release notes were provided for this update.",
    );
    expect(
      releaseNotesText({
        ...prompt,
        status: "installing",
        isManual: true,
        downloadedBytes: 0,
        body: " ",
      }),
    ).toBeNull();
  });

  it.each<[UpdatePrompt, string[]]>([
    [{ status: "checking", isManual: true }, ["Please wait..."]],
    [
      { status: "installing", isManual: true, ...fields, body: "", downloadedBytes: 0 },
      ["Please wait..."],
    ],
    [
      { status: "available", isManual: true, ...fields, body: "" },
      ["Remind Me Later", "Skip This Version", "Install Update"],
    ],
    [{ status: "error", isManual: true, message: "x" }, ["Close", "Try Again"]],
    [{ status: "upToDate", isManual: true }, ["OK"]],
    [{ status: "installed", isManual: true, ...fields, body: "", downloadedBytes: 1 }, ["OK"]],
  ])("buttons for %o", (prompt, captions) => {
    const buttons = updateButtons(prompt);
    expect(buttons.map((b) => b.caption)).toEqual(captions);
    expect(buttons.filter((b) => b.primary).length).toBe(
      captions.length > 1 ? 1 : captions[0] === "OK" ? 1 : 0,
    );
  });
});
