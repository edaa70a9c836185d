// The dialogs as a keyboard user meets them, with real keys through WebDriver's actions: each one
// takes the focus when it opens, keeps Tab inside, closes on Escape as its Cancel does and gives
// the focus back to the control that opened it; destructive buttons read in the danger colour in
// both themes; long names and notes keep every button of the drawer and the forms in the window;
// and the Settings window's message line never covers what is above it.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { Key, until } from "selenium-webdriver";
import { invoke } from "./harness.mjs";
import {
  AUTO_INDEX_KEY,
  lowContrast,
  makeVolumes,
  plantScan,
  reloadLibrary,
  switchToWindow,
  waitForSplashGone,
  waitForText,
  waitForTheme,
  withApp,
} from "./ui.mjs";

// The longest texts the details take: 200 characters of name, about 10,000 of notes.
const LONG_NAME = "Archive".repeat(28) + "Arch";
const URL_NOTE = `See https://example.com/${"a".repeat(160)}`;
const LONG_NOTE = `${URL_NOTE}\nsecond line\n${"word ".repeat(1900)}`;

const xpathText = (text) => JSON.stringify(text);
const located = (driver, locator) => driver.wait(until.elementLocated(locator), 10_000);
const button = (driver, text, within = "") =>
  located(driver, {
    xpath: `${within}//button[normalize-space(.)=${xpathText(text)}]`,
  });
const card = (name) => `//article[@aria-label=${xpathText(name)}]`;
const sessions = async (driver) => (await invoke(driver, "list_catalogue_scan_sessions", {})).value;
const press = (driver, ...keys) =>
  driver
    .actions()
    .sendKeys(...keys)
    .perform();
const shiftTab = (driver) =>
  driver.actions().keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform();
const gone = (driver, css) =>
  driver.wait(
    async () => (await driver.findElements({ css })).length === 0,
    10_000,
    `${css} stays`,
  );

// The focused element as a user would name it, whether it lies in `dialog`, and whether it is
// the control marked as the opener.
const focused = (driver, dialog) =>
  driver.executeScript(
    `const el = document.activeElement;
     if (!el || el === document.body) return null;
     const name = el.getAttribute("aria-label") ||
       (el.matches("input[type=checkbox]") ? el.closest("label")?.querySelector("span")?.textContent : "") ||
       (el.matches("input, textarea") ? "field:" + el.placeholder : "") ||
       el.textContent.trim().slice(0, 60);
     return { name, inside: !!el.closest(arguments[0]), opener: el.hasAttribute("data-e2e-opener") };`,
    dialog,
  );

// The controls Tab can reach in `dialog`.
const controlCount = (driver, dialog) =>
  driver.executeScript(
    `return [...document.querySelector(arguments[0]).querySelectorAll("a[href], button, input, select, textarea")]
       .filter((el) => !el.disabled && el.getClientRects().length > 0).length`,
    dialog,
  );

// Per button text: whether it carries the danger style (filled with the theme's --danger).
const dangerStyles = (driver, texts) =>
  driver.executeScript(
    `const probe = document.createElement("div");
     probe.style.background = "var(--danger)";
     document.body.append(probe);
     const danger = getComputedStyle(probe).backgroundColor;
     probe.remove();
     return arguments[0].map((text) => {
       const found = [...document.querySelectorAll("button")]
         .find((b) => b.textContent.trim() === text && b.getClientRects().length > 0);
       return [text, !!found && found.classList.contains("is-destructive") &&
         getComputedStyle(found).backgroundColor === danger];
     });`,
    texts,
  );

// The buttons under `selector` that a user cannot see whole: past the window's left or right
// edge as drawn, or outside the window once scrolled to (a tall drawer scrolls; a wide one
// must not). Layout in fractions of a pixel may pass the edge by less than one.
const outsideViewport = (driver, selector) =>
  driver.executeScript(
    `const buttons = [...document.querySelectorAll(arguments[0] + " button")];
     const across = (r) => r.left < -1 || r.right > innerWidth + 1;
     const outside = (b) => {
       const r = b.getBoundingClientRect();
       return across(r) || r.top < -1 || r.bottom > innerHeight + 1;
     };
     const wide = buttons.filter((b) => across(b.getBoundingClientRect()));
     const tall = buttons.filter((b) => {
       b.scrollIntoView({ block: "nearest" });
       return outside(b);
     });
     return [...new Set([...wide, ...tall])]
       .map((b) => (b.getAttribute("aria-label") ?? b.textContent.trim()).slice(0, 40));`,
    selector,
  );

// Lines the element's text takes: its height over that of a copy holding one letter.
const lines = (driver, css) =>
  driver.executeScript(
    `const el = document.querySelector(arguments[0]);
     const one = el.cloneNode(false);
     one.textContent = "X";
     el.after(one);
     const height = one.getBoundingClientRect().height;
     one.remove();
     return Math.round(el.getBoundingClientRect().height / height);`,
    css,
  );

// Clicks the button captioned `caption` on the card whose name starts with `prefix`.
const clickOnCard = (driver, prefix, caption) =>
  driver.executeScript(
    `const article = [...document.querySelectorAll("article.drive-card")]
       .find((a) => a.getAttribute("aria-label").startsWith(arguments[0]));
     [...article.querySelectorAll("button")].find((b) => b.textContent === arguments[1]).click();`,
    prefix,
    caption,
  );

// Clicks a control after marking it as the opener.
async function openWith(driver, find) {
  const control = await find();
  await driver.executeScript("arguments[0].setAttribute('data-e2e-opener', '')", control);
  await control.click();
}

async function clearOpenerMarks(driver) {
  await driver.executeScript(
    "document.querySelectorAll('[data-e2e-opener]').forEach((el) => el.removeAttribute('data-e2e-opener'))",
  );
}

const ready = async (driver) => {
  await reloadLibrary(driver);
  await waitForText(driver, "Drives:");
};

test("dialogs, keys and long text", async (t) => {
  const drives = makeVolumes();
  const base = process.env.TOLVANE_E2E_TMP;
  const plain = mkdtempSync(join(base, "Plain-"));
  writeFileSync(join(plain, "a.txt"), "a");
  const synced = mkdtempSync(join(base, "Synced-"));
  const long = mkdtempSync(join(base, "Long-"));
  const name = (path) => path.split("/").pop();

  await withApp({ env: drives.env }, t, async (app) => {
    const { driver } = app;
    await waitForSplashGone(driver);
    const tour = "[role=dialog][aria-label='Welcome tour']";

    await t.test("the tour takes the focus, keeps Tab and closes on Escape", async () => {
      await located(driver, { css: tour });
      await driver.wait(async () => (await focused(driver, tour))?.name === "Start Tour", 5000);
      const seen = [];
      for (let i = 0; i < 2; i++) {
        await press(driver, Key.TAB);
        seen.push(await focused(driver, tour));
      }
      assert.deepEqual(
        seen.map((f) => [f.name, f.inside]),
        [
          ["Skip Tour", true],
          ["Start Tour", true],
        ],
      );
      await press(driver, Key.ESCAPE);
      await gone(driver, tour);
      assert.equal(
        await driver.executeScript(
          "return localStorage.getItem('tolvane-onboarding-tour-seen-v1')",
        ),
        "true",
      );
    });

    await driver.executeScript(
      "localStorage.setItem(arguments[0], 'false');" +
        "localStorage.setItem('tolvane-duplicate-trash-cleanup-enabled', 'true');",
      AUTO_INDEX_KEY,
    );
    mkdirSync(join(drives.dir, "Alpha"));
    const plainScan = await plantScan(driver, plain);
    await plantScan(driver, synced, { syncStatus: "synced" });
    const longScan = await plantScan(driver, long);
    const updated = await invoke(driver, "update_catalogue_scan_metadata", {
      scanId: longScan.scanId,
      nickname: LONG_NAME,
      notes: LONG_NOTE,
      tags: ["archive"],
      color: null,
      clientName: "C".repeat(200),
      workType: URL_NOTE,
      localEdit: true,
    });
    assert.equal(updated.ok, true, updated.error);
    await driver.executeAsyncScript(
      `const [id, done] = arguments;
       window.__TOLVANE_TEST__.scanStore.setDuplicateMark(id, "a.txt", "queued_cleanup").then(() => done(), (e) => done(String(e)));`,
      plainScan.scanId,
    );
    await driver.manage().window().setRect({ width: 1280, height: 800 });
    await ready(driver);

    await t.test("at 1280 x 800 long text keeps every button in the window", async () => {
      await driver.wait(
        async () => (await driver.executeScript("return innerWidth")) <= 1280,
        5000,
      );
      assert.equal(await lines(driver, ".drive-card-name[title^='Archive']"), 2);
      assert.equal(await lines(driver, ".sidebar-item-name[title^='Archive']"), 1);
      assert.equal(
        await driver.executeScript(
          "return document.querySelector('.drive-card-name[title^=Archive]').title.length",
        ),
        LONG_NAME.length,
      );
      await clickOnCard(driver, "Archive", "Details");
      const drawer = "[aria-label='Scan details']";
      await waitForText(driver, "second line");
      assert.deepEqual(await outsideViewport(driver, drawer), []);
      assert.equal(await lines(driver, ".browser-inspector-name-text"), 1);
      // The notes keep their line breaks.
      const notes = await driver.executeScript(
        "return document.querySelector(\"[data-field='notes'] dd\").innerText",
      );
      assert.ok(notes.startsWith(`${URL_NOTE}\nsecond line\n`), notes.slice(0, 300));

      for (const [label, dialog] of [
        ["Edit notes", "[aria-label='Edit Notes']"],
        ["Edit work type", "[aria-label='Edit Work Type']"],
      ]) {
        await (await located(driver, { css: `${drawer} [aria-label='${label}']` })).click();
        await located(driver, { css: dialog });
        assert.deepEqual(await outsideViewport(driver, dialog), [], label);
        await press(driver, Key.ESCAPE);
        await gone(driver, dialog);
      }
      await (await button(driver, "Back")).click();
      await waitForText(driver, "Drive library");
      await clickOnCard(driver, "Archive", "Edit");
      const form = "[aria-label='Edit drive details']";
      await located(driver, { css: form });
      assert.deepEqual(await outsideViewport(driver, form), []);
      assert.equal(await lines(driver, `${form} h2`), 1);
      await press(driver, Key.ESCAPE);
      await gone(driver, form);
    });

    const inSettings = async (body) => {
      await switchToWindow(app, "preferences");
      try {
        return await body();
      } finally {
        await switchToWindow(app, "main");
      }
    };
    const opened = await invoke(driver, "open_preferences_window", {});
    assert.equal(opened.ok, true, opened.error);
    await inSettings(() => waitForText(driver, "Privacy & Data"));

    // Each dialog: how it opens, where the focus goes first, its danger buttons, what Escape must
    // have left unchanged.
    const dialogs = [
      {
        name: "the scan set-up drawer",
        css: "[role=dialog][aria-label='New scan']",
        open: () => openWith(driver, () => button(driver, "Add drive")),
        first: /Alpha/,
      },
      {
        name: "Edit drive details",
        css: "[aria-label='Edit drive details']",
        open: () => openWith(driver, () => button(driver, "Edit", card(name(plain)))),
        first: `field:${name(plain)}`,
        // Typed, then dropped by Escape.
        type: "Renamed",
        after: async () =>
          assert.equal((await sessions(driver)).find((s) => s.rootPath === plain).nickname, null),
      },
      {
        name: "the single-field dialog",
        css: "[aria-label='Add Client']",
        before: async () => {
          await (await button(driver, "Details", card(name(plain)))).click();
          await located(driver, { css: "[aria-label='Add client']" });
        },
        open: () => openWith(driver, () => located(driver, { css: "[aria-label='Add client']" })),
        first: "field:Client or project owner",
        type: "Acme",
        after: async () => {
          assert.equal((await sessions(driver)).find((s) => s.rootPath === plain).clientName, null);
          await (await button(driver, "Back")).click();
          await waitForText(driver, "Drive library");
        },
      },
      {
        name: "the delete confirmation",
        css: "[aria-label='Delete logged drive']",
        open: () => openWith(driver, () => button(driver, "Delete scan", card(name(plain)))),
        first: "Cancel",
        danger: ["Delete metadata"],
        after: async () => assert.ok((await sessions(driver)).some((s) => s.rootPath === plain)),
      },
      {
        name: "the synced drive's delete confirmation",
        css: "[aria-label='Delete logged drive']",
        open: () => openWith(driver, () => button(driver, "Delete scan", card(name(synced)))),
        first: "Cancel",
        danger: ["Delete local + cloud metadata"],
      },
      {
        name: "the Trash confirmation",
        css: "[aria-label='Duplicate cleanup']",
        open: () => openWith(driver, () => button(driver, "Move queued to Trash")),
        first: "Cancel",
        danger: ["Move to Trash", "Clear queue"],
        after: async () => assert.ok(existsSync(join(plain, "a.txt"))),
      },
      {
        name: "Clear history in Settings",
        css: "[role=alertdialog][aria-label='Clear local scan history?']",
        window: "preferences",
        open: () => openWith(driver, () => button(driver, "Clear Local Scan History")),
        first: "Cancel",
        danger: ["Clear History"],
        after: async () => assert.equal((await sessions(driver)).length, 3),
      },
    ];

    for (const theme of ["dark", "light"]) {
      await inSettings(async () => (await button(driver, theme)).click());
      await waitForTheme(driver, theme);
      for (const dialog of dialogs) {
        await t.test(`${dialog.name} (${theme})`, async () => {
          const run = async () => {
            await dialog.before?.();
            await clearOpenerMarks(driver);
            await dialog.open();
            await located(driver, { css: dialog.css });
            const first = await driver.wait(async () => {
              const now = await focused(driver, dialog.css);
              return now?.inside ? now : null;
            }, 5000);
            if (dialog.first instanceof RegExp) assert.match(first.name, dialog.first);
            else assert.equal(first.name, dialog.first);

            // Tab goes round the dialog's controls and comes back to the first; Shift+Tab steps
            // back out of it to the last.
            const count = await controlCount(driver, dialog.css);
            const seen = [];
            for (let i = 0; i < count; i++) {
              await press(driver, Key.TAB);
              seen.push(await focused(driver, dialog.css));
            }
            assert.ok(
              seen.every((f) => f?.inside),
              JSON.stringify(seen),
            );
            assert.equal(new Set(seen.map((f) => f.name)).size, count, JSON.stringify(seen));
            assert.equal(seen[count - 1].name, first.name);
            if (count > 1) {
              await shiftTab(driver);
              assert.equal((await focused(driver, dialog.css)).name, seen[count - 2].name);
              await press(driver, Key.TAB);
            }

            if (dialog.danger) {
              assert.deepEqual(
                await dangerStyles(driver, dialog.danger),
                dialog.danger.map((text) => [text, true]),
              );
              assert.deepEqual(await lowContrast(driver, "button.is-destructive"), []);
            }
            if (dialog.type) await press(driver, dialog.type);

            await press(driver, Key.ESCAPE);
            await gone(driver, dialog.css);
            const back = await focused(driver, dialog.css);
            assert.equal(back?.opener, true, `focus after closing: ${JSON.stringify(back)}`);
            await dialog.after?.();
          };
          if (dialog.window === "preferences") await inSettings(run);
          else await run();
        });
      }
    }

    await t.test("the Settings message line never covers a button or a note", async () => {
      await inSettings(async () => {
        // Each button and note scrolled into view is itself at its centre.
        const covered = () =>
          driver.executeScript(
            `return [...document.querySelectorAll(".settings-view button, .settings-view .settings-note")]
               .filter((el) => !el.closest("[role=alertdialog]") && el.getClientRects().length > 0)
               .filter((el) => {
                 el.scrollIntoView({ block: "nearest" });
                 const r = el.getBoundingClientRect();
                 const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
                 return !el.contains(hit);
               })
               .map((el) => el.textContent.trim().slice(0, 40));`,
          );
        const line = () =>
          driver.executeScript(
            `const line = document.querySelector(".settings-message");
             const view = document.querySelector(".settings-view").getBoundingClientRect();
             return { height: line.offsetHeight, text: line.textContent,
                      overlap: view.bottom > line.getBoundingClientRect().top + 0.5 && line.offsetHeight > 0 };`,
          );
        assert.deepEqual(await line(), {
          height: 0,
          text: "",
          overlap: false,
        });
        assert.deepEqual(await covered(), []);
        await (await button(driver, "Clear Local Scan History")).click();
        await (
          await button(driver, "Clear History", "//*[@aria-label='Clear local scan history?']")
        ).click();
        await waitForText(driver, "Local scan history cleared. Cloud data was not changed.");
        const shown = await line();
        assert.ok(shown.height > 0, JSON.stringify(shown));
        assert.equal(shown.overlap, false);
        assert.deepEqual(await covered(), []);
      });
    });
  });
});
