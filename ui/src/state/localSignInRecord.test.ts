import { describe, expect, it } from "vitest";
import { parseLocalSignInRecord } from "./localSignInRecord";

describe("parseLocalSignInRecord", () => {
  it.each([
    { text: '{"userId":"u","sessionId":"s"}', expected: { userId: "u", sessionId: "s" } },
    // A token that found its way in is never carried on.
    {
      text: '{"userId":"u","sessionId":"s","token":"t"}',
      expected: { userId: "u", sessionId: "s" },
    },
    { text: '{"userId":"","sessionId":"s"}', expected: null },
    { text: '{"userId":"u"}', expected: null },
    { text: '{"userId":1,"sessionId":"s"}', expected: null },
    { text: "null", expected: null },
    { text: "not json", expected: null },
    { text: null, expected: null },
  ])("$text", ({ text, expected }) => {
    expect(parseLocalSignInRecord(text)).toEqual(expected);
  });
});
