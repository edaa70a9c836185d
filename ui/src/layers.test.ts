// The import rules of .dependency-cruiser.mjs, run on the interface's own modules and on small
// trees that each break one rule.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { cruise, type ICruiseResult } from "dependency-cruiser";
import extractDepcruiseOptions from "dependency-cruiser/config-utl/extract-depcruise-options";
import { afterAll, describe, expect, it } from "vitest";

const UI_ROOT = fileURLToPath(new URL("..", import.meta.url));

async function cruiseTree(baseDir: string): Promise<ICruiseResult> {
  const options = await extractDepcruiseOptions(join(UI_ROOT, ".dependency-cruiser.mjs"));
  const { output } = await cruise(["src"], { ...options, baseDir, validate: true });
  if (typeof output === "string") throw new Error(output);
  return output;
}

const brokenRules = (result: ICruiseResult) =>
  result.summary.violations.map(({ rule, from, to }) => `${rule.name}: ${from} -> ${to}`);

// Layered as the interface is, and clean.
const LAYERED_TREE: Record<string, string> = {
  "src/native/bridge.ts": `export const invoke = (name: string) => name;\n`,
  "src/state/store.ts": `import { invoke } from "../native/bridge";\nexport const readStore = () => invoke("read");\n`,
  "src/features/library/list.ts": `import { readStore } from "../../state/store";\nimport { PAGE } from "../browser/page";\nexport type DriveList = string[];\nexport const listDrives = (): DriveList => [readStore(), PAGE];\n`,
  "src/features/browser/page.ts": `import { DOT } from "../previews/dot";\nexport const PAGE = DOT;\n`,
  "src/features/previews/dot.ts": `export const DOT = ".";\n`,
  "src/testHook.ts": `import { readStore } from "./state/store";\nexport const publish = () => readStore();\n`,
  "src/windowMode.ts": `export const MAIN = "main";\n`,
};

const folders: string[] = [];
afterAll(() => folders.forEach((folder) => rmSync(folder, { recursive: true, force: true })));

function writeTree(files: Record<string, string>): string {
  const root = mkdtempSync(join(tmpdir(), "tolvane-layers-"));
  folders.push(root);
  for (const [path, text] of Object.entries({ ...LAYERED_TREE, ...files })) {
    mkdirSync(dirname(join(root, path)), { recursive: true });
    writeFileSync(join(root, path), text);
  }
  return root;
}

describe("import rules", () => {
  it("hold on the interface's own modules", { timeout: 60_000 }, async () => {
    const result = await cruiseTree(UI_ROOT);
    expect(result.modules.map((module) => module.source)).toContain("src/state/windowState.tsx");
    expect(brokenRules(result)).toEqual([]);
  });

  const cases: Array<[string, Record<string, string>, string[]]> = [
    ["a layered tree", {}, []],
    [
      "state/ taking a feature's type",
      {
        "src/state/library.ts": `import type { DriveList } from "../features/library/list";\nexport const NONE: DriveList = [];\n`,
      },
      ["state-imports-above: src/state/library.ts -> src/features/library/list.ts"],
    ],
    [
      "state/ calling the test hook",
      {
        "src/state/publish.ts": `import { publish } from "../testHook";\nexport const tell = () => publish();\n`,
      },
      ["state-imports-above: src/state/publish.ts -> src/testHook.ts"],
    ],
    [
      "native/ reading state/",
      {
        "src/native/commands.ts": `import { readStore } from "../state/store";\nexport const run = () => readStore();\n`,
      },
      ["native-imports-app: src/native/commands.ts -> src/state/store.ts"],
    ],
    [
      "native/ reading a module beside App",
      {
        "src/native/events.ts": `import { MAIN } from "../windowMode";\nexport const mode = MAIN;\n`,
      },
      ["native-imports-app: src/native/events.ts -> src/windowMode.ts"],
    ],
    [
      "two feature modules importing each other (one report per circle)",
      {
        "src/features/library/order.ts": `import { SORT } from "./sort";\nexport const ORDER = () => SORT;\n`,
        "src/features/library/sort.ts": `import { ORDER } from "./order";\nexport const SORT = () => ORDER;\n`,
      },
      ["no-circular: src/features/library/order.ts -> src/features/library/sort.ts"],
    ],
    [
      "a lower feature importing a higher one",
      {
        "src/features/frame/title.ts": `export const TITLE = "Library";\n`,
        "src/features/previews/caption.ts": `import { TITLE } from "../frame/title";\nexport const caption = () => TITLE;\n`,
      },
      ["feature-imports-up: src/features/previews/caption.ts -> src/features/frame/title.ts"],
    ],
    [
      "two features of one tier",
      {
        "src/features/tour/steps.ts": `import { TOPICS } from "../updates/topics";\nexport const STEPS = TOPICS;\n`,
        "src/features/updates/topics.ts": `export const TOPICS = ["update"];\n`,
      },
      ["feature-imports-up: src/features/tour/steps.ts -> src/features/updates/topics.ts"],
    ],
    [
      "a feature missing from the order",
      {
        "src/features/export/csv.ts": `import { listDrives } from "../library/list";\nexport const csv = () => listDrives().join(",");\n`,
      },
      ["feature-not-in-order: src/features/export/csv.ts -> src/features/library/list.ts"],
    ],
    [
      "a circle between feature folders through files that form none",
      {
        "src/features/previews/open.ts": `import { PAGE } from "../browser/page";\nexport const open = () => PAGE;\n`,
        "src/features/browser/ask.ts": `import { open } from "../previews/open";\nexport const ask = () => open();\n`,
      },
      [
        "feature-imports-up: src/features/previews/open.ts -> src/features/browser/page.ts",
        "no-feature-circular: src/features/browser -> src/features/previews",
        "no-feature-circular: src/features/previews -> src/features/browser",
      ],
    ],
  ];
  it.each(cases)("on %s", async (_name, files, expected) => {
    expect(brokenRules(await cruiseTree(writeTree(files))).sort()).toEqual(expected);
  });
});
