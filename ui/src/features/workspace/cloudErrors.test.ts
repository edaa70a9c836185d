import { describe, expect, it } from "vitest";
import {
  UploadCancelledError,
  cloudSyncErrorMessage,
  httpFailureMessage,
  throwIfUploadCancelled,
} from "./cloudErrors";

const EXPIRED = "Your cloud session has expired. Sign in again before syncing scanner metadata.";

describe("cloudSyncErrorMessage", () => {
  it.each([
    { error: new Error("Please SIGN IN first"), expected: EXPIRED },
    { error: new Error("Unauthenticated call to scanner:beginScan"), expected: EXPIRED },
    { error: "OIDC provider rejected the request", expected: EXPIRED },
    { error: new Error("Could not verify Token"), expected: EXPIRED },
    // A gateway's HTML page read as JSON: its SyntaxError names a token but is no lost session.
    {
      error: new SyntaxError("JSON Parse error: Unrecognized token '<'"),
      expected: "JSON Parse error: Unrecognized token '<'",
    },
    { error: new Error("Drive not found"), expected: "Drive not found" },
    { error: "Upload failed with 503", expected: "Upload failed with 503" },
    { error: { message: "not an error" }, expected: "Could not sync to cloud." },
    { error: undefined, expected: "Could not sync to cloud." },
    { error: new Error(""), expected: "Could not sync to cloud." },
  ])("$error → $expected", ({ error, expected }) => {
    expect(cloudSyncErrorMessage(error)).toBe(expected);
  });
});

describe("throwIfUploadCancelled", () => {
  it("throws UploadCancelledError only once the signal is aborted", () => {
    const controller = new AbortController();
    expect(() => throwIfUploadCancelled(controller.signal)).not.toThrow();
    expect(() => throwIfUploadCancelled(undefined)).not.toThrow();
    controller.abort();
    let thrown: unknown;
    try {
      throwIfUploadCancelled(controller.signal);
    } catch (error) {
      thrown = error;
    }
    expect(thrown).toBeInstanceOf(UploadCancelledError);
    expect(thrown).toMatchObject({ name: "UploadCancelledError", message: "Upload cancelled." });
  });
});

describe("httpFailureMessage", () => {
  it.each([
    [502, "Bad Gateway", "The workspace service answered 502 Bad Gateway. Try again later."],
    // HTTP/2 answers carry no reason phrase.
    [503, "", "The workspace service answered 503. Try again later."],
  ])("%d %j", (status, reason, expected) => {
    expect(httpFailureMessage(status, reason)).toBe(expected);
  });
});
