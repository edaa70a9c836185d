import { describe, expect, it } from "vitest";
import { windowModeFromSearch, type WindowMode } from "./windowMode";

describe("windowModeFromSearch", () => {
  const cases: Array<[string, WindowMode]> = [
    ["", "main"],
    ["?mode=menubar", "menubar"],
    ["?mode=preferences", "preferences"],
    ["?mode=", "main"],
    ["?mode=MENUBAR", "main"],
    ["?mode=menubar%20", "main"],
    ["?other=1&mode=preferences", "preferences"],
    ["?mode=settings", "main"],
    ["?mode=__proto__", "main"],
  ];
  it.each(cases)("%j gives %s", (search, expected) => {
    expect(windowModeFromSearch(search)).toBe(expected);
  });
});
