// Colours come from the theme: outside the theme blocks of styles.css no stylesheet under src/
// writes a colour of its own, so that each theme paints every colour it shows. The splash in
// index.html keeps its own block, since it paints before the stylesheet arrives.
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const SRC = fileURLToPath(new URL(".", import.meta.url));
const THEME_SHEET = "styles.css";
const THEME_BLOCK = /^:root(\[data-theme="[a-z]+"\])?$/;

// The colour keywords of CSS; transparent and currentColor name no colour of their own.
const NAMED_COLOURS =
  `aliceblue antiquewhite aqua aquamarine azure beige bisque black blanchedalmond
  blue blueviolet brown burlywood cadetblue chartreuse chocolate coral cornflowerblue cornsilk
  crimson cyan darkblue darkcyan darkgoldenrod darkgray darkgreen darkgrey darkkhaki darkmagenta
  darkolivegreen darkorange darkorchid darkred darksalmon darkseagreen darkslateblue darkslategray
  darkslategrey darkturquoise darkviolet deeppink deepskyblue dimgray dimgrey dodgerblue firebrick
  floralwhite forestgreen fuchsia gainsboro ghostwhite gold goldenrod gray green greenyellow grey
  honeydew hotpink indianred indigo ivory khaki lavender lavenderblush lawngreen lemonchiffon
  lightblue lightcoral lightcyan lightgoldenrodyellow lightgray lightgreen lightgrey lightpink
  lightsalmon lightseagreen lightskyblue lightslategray lightslategrey lightsteelblue lightyellow
  lime limegreen linen magenta maroon mediumaquamarine mediumblue mediumorchid mediumpurple
  mediumseagreen mediumslateblue mediumspringgreen mediumturquoise mediumvioletred midnightblue
  mintcream mistyrose moccasin navajowhite navy oldlace olive olivedrab orange orangered orchid
  palegoldenrod palegreen paleturquoise palevioletred papayawhip peachpuff peru pink plum
  powderblue purple rebeccapurple red rosybrown royalblue saddlebrown salmon sandybrown seagreen
  seashell sienna silver skyblue slateblue slategray slategrey snow springgreen steelblue tan teal
  thistle tomato turquoise violet wheat white whitesmoke yellow yellowgreen
  canvas canvastext linktext visitedtext activetext buttonface buttontext buttonborder field
  fieldtext highlight highlighttext selecteditem selecteditemtext mark marktext graytext
  accentcolor accentcolortext`.split(/\s+/);

const COLOUR_LITERAL = new RegExp(
  [
    String.raw`#[0-9a-f]{3,8}\b`,
    String.raw`\b(?:rgba?|hsla?|hwb|lab|lch|oklab|oklch|color)\(`,
    String.raw`(?<![\w-])(?:${NAMED_COLOURS.join("|")})(?![\w-])`,
  ].join("|"),
  "gi",
);

// Each colour written in a declaration's value, with its selector; the theme blocks of the theme
// sheet are where colours live.
function colourLiterals(css: string, isThemeSheet: boolean): string[] {
  const found: string[] = [];
  const text = css.replace(/\/\*[\s\S]*?\*\//g, "");
  for (const [, selector = "", body = ""] of text.matchAll(/([^{}]*)\{([^{}]*)\}/g)) {
    const where = selector.trim();
    if (isThemeSheet && THEME_BLOCK.test(where)) continue;
    for (const declaration of body.split(";")) {
      const colon = declaration.indexOf(":");
      if (colon < 0) continue;
      const value = declaration
        .slice(colon + 1)
        .replace(/"[^"]*"|'[^']*'/g, "")
        .replace(/\burl\([^)]*\)/g, "");
      for (const [literal] of value.matchAll(COLOUR_LITERAL))
        found.push(`${where} { ${declaration.trim()} } writes ${literal}`);
    }
  }
  return found;
}

// The page's markup writes colours only in its style element, and that only in its :root block.
function pageColourLiterals(html: string): string[] {
  const style = /<style>([\s\S]*)<\/style>/.exec(html)?.[1] ?? "";
  const markup = html.replace(/<(style|script)>[\s\S]*?<\/\1>/g, "");
  const attributes = [...markup.matchAll(/([\w-]+)="([^"]*)"/g)].flatMap(([, name, value = ""]) =>
    [...value.matchAll(COLOUR_LITERAL)].map(([literal]) => `${name}="${value}" writes ${literal}`),
  );
  return [...colourLiterals(style, true), ...attributes];
}

const stylesheets = (readdirSync(SRC, { recursive: true }) as string[])
  .filter((path) => path.endsWith(".css"))
  .sort();

describe("colours come from the theme", () => {
  it.each([
    ["a hex colour", ".a { color: #fff; }", false, ["#fff"]],
    ["a colour function", ".a { border: 1px solid rgba(0, 0, 0, 0.4); }", false, ["rgba("]],
    ["a long hex with alpha", ".a { background: #41e4a6aa; }", false, ["#41e4a6aa"]],
    ["a named colour", ".a { outline: 2px solid White; }", false, ["White"]],
    ["a fallback colour", ".a { color: var(--accent, #3b82f6); }", false, ["#3b82f6"]],
    ["hsl inside @media", "@media (width < 9px) { .a { fill: hsl(0 0% 0%); } }", false, ["hsl("]],
    ["a theme block elsewhere", ":root { --x: #000; }", false, ["#000"]],
    ["the theme blocks", `:root { --a: #000; } :root[data-theme="light"] { --a: red; }`, true, []],
    [
      "variables and keywords",
      ".a { color: var(--badge-red); background: transparent; }",
      false,
      [],
    ],
    ["currentColor and inherit", ".a { fill: currentColor; color: inherit; }", false, []],
    [
      "words that only contain a name",
      ".a { white-space: nowrap; font: 1rem Tan-Sans; }",
      false,
      [],
    ],
    ["an id selector and a comment", "/* #fff */ #root .b { display: block; }", false, []],
    ["a quoted string", '.a::before { content: "red #fff"; }', false, []],
  ])("%s", (_name, css, isThemeSheet, literals) => {
    const found = colourLiterals(css, isThemeSheet);
    expect(found.map((line) => line.slice(line.lastIndexOf(" writes ") + 8))).toEqual(literals);
  });

  it("holds for every stylesheet under src/", () => {
    expect(stylesheets).toContain(THEME_SHEET);
    const found = stylesheets.flatMap((path) =>
      colourLiterals(readFileSync(join(SRC, path), "utf8"), path === THEME_SHEET).map(
        (line) => `${path}: ${line}`,
      ),
    );
    expect(found).toEqual([]);
  });

  it("holds for the splash in index.html", () => {
    const page = readFileSync(join(SRC, "..", "index.html"), "utf8");
    expect(page).toContain("<style>");
    expect(pageColourLiterals(page)).toEqual([]);
    expect(pageColourLiterals(page.replace("<g>", '<g fill="#41e4a6">'))).toEqual([
      'fill="#41e4a6" writes #41e4a6',
    ]);
  });
});
