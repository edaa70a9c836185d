import { describe, expect, it } from "vitest";
import { acceptedAddress, signInKindFor } from "./hostedSettings";

describe("acceptedAddress", () => {
  it.each([
    { text: "https://service.example", loopback: false, expected: "https://service.example" },
    { text: " https://service.example/// ", loopback: false, expected: "https://service.example" },
    { text: "http://service.example", loopback: true, expected: "" },
    { text: "http://127.0.0.1:4100", loopback: false, expected: "" },
    { text: "http://127.0.0.1:4100", loopback: true, expected: "http://127.0.0.1:4100" },
    { text: "http://localhost:4100", loopback: true, expected: "" },
    { text: "https://user:secret@service.example", loopback: false, expected: "" },
    { text: "https://service.example/?next=1", loopback: false, expected: "" },
    { text: "javascript:alert(1)", loopback: true, expected: "" },
    { text: "", loopback: true, expected: "" },
    { text: 42, loopback: true, expected: "" },
  ])("$text (loopback http allowed: $loopback) → $expected", ({ text, loopback, expected }) => {
    expect(acceptedAddress(text, loopback)).toBe(expected);
  });
});

describe("signInKindFor", () => {
  const address = "https://service.example";
  it.each([
    { workspaceUrl: "", signInKey: "pk", automation: false, kind: "none" },
    { workspaceUrl: "", signInKey: "", automation: true, kind: "none" },
    { workspaceUrl: address, signInKey: "", automation: false, kind: "none" },
    { workspaceUrl: address, signInKey: "pk", automation: false, kind: "provider" },
    { workspaceUrl: address, signInKey: "", automation: true, kind: "local" },
  ])("$workspaceUrl, key $signInKey, automation $automation → $kind", (row) => {
    const settings = {
      workspaceUrl: row.workspaceUrl,
      gatewayBaseUrl: "",
      signInKey: row.signInKey,
    };
    expect(signInKindFor(settings, row.automation)).toBe(row.kind);
  });
});
