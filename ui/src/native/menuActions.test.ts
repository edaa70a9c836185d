import { describe, expect, it } from "vitest";
import type { WindowMode } from "./windowMode";
import { menuActionOf, type MenuAction } from "./menuActions";

describe("menuActionOf", () => {
  const cases: Array<[unknown, WindowMode, MenuAction | null]> = [
    ["open-settings", "main", "open-settings"],
    ["open-settings", "preferences", "open-settings"],
    ["check-updates", "main", "check-updates"],
    ["check-updates", "preferences", null],
    ["something-else", "main", null],
    ["", "main", null],
    ["OPEN-SETTINGS", "main", null],
    [7, "main", null],
    [null, "main", null],
    [undefined, "main", null],
    [{ action: "open-settings" }, "main", null],
    [["open-settings"], "main", null],
  ];
  it.each(cases)("%j in %s gives %s", (detail, mode, expected) => {
    expect(menuActionOf(detail, mode)).toBe(expected);
  });
});
