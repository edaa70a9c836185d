// The words a Linux desktop reader meets: the main window, every slide of the welcome tour and
// the Settings window name no other platform's computer, shortcuts or file manager. Texts and
// the labels and hints a reader is shown (titles, placeholders, accessible names) both count.
import assert from "node:assert/strict";
import { test } from "node:test";
import { invoke } from "./harness.mjs";
import { makeVolumes, plantScan, switchToWindow, waitForText, withApp } from "./ui.mjs";

const FOREIGN = /\bMac\b|macOS|Finder|⌘/;

// Everything the current window shows a reader, as one text.
const shownWords = (driver) =>
  driver.executeScript(`
    const labels = [...document.querySelectorAll("[title], [placeholder], [aria-label]")]
      .flatMap((e) => ["title", "placeholder", "aria-label"].map((name) => e.getAttribute(name) ?? ""));
    return [document.body.innerText, ...labels].join("\\n");`);

async function assertNoForeignWords(driver, where) {
  const text = await shownWords(driver);
  const lines = text.split("\n").filter((line) => FOREIGN.test(line));
  assert.deepEqual(lines, [], `${where} names another platform`);
}

// By the page's own click: the splash may still be fading over the tour.
const press = (driver, caption) =>
  driver.executeScript(
    `const button = [...document.querySelectorAll("button")]
       .find((b) => b.textContent.trim() === arguments[0]);
     if (!button) throw new Error("no button " + arguments[0]);
     button.click();`,
    caption,
  );

test("platform words", async (t) => {
  // The drive is a folder outside the (empty) volumes folder: nothing scans it by itself.
  const drives = makeVolumes({ Photos: { "a.jpg": "a" } });
  await withApp({ env: makeVolumes().env }, t, async (app) => {
    const { driver } = app;
    await waitForText(driver, "Keep Every Drive Accounted For");

    await t.test("every slide of the welcome tour", async () => {
      await press(driver, "Start Tour");
      for (let slide = 1; ; slide++) {
        await assertNoForeignWords(driver, `tour slide ${slide}`);
        const last = await driver.executeScript(
          `return [...document.querySelectorAll("button")].some((b) => b.textContent === "Start Using Tolvane")`,
        );
        await press(driver, last ? "Start Using Tolvane" : "Continue");
        if (last) break;
      }
    });

    await t.test("the main window, its library and an open drive", async () => {
      await waitForText(driver, "Drive library");
      await plantScan(driver, drives.paths.Photos);
      await driver.navigate().refresh();
      await waitForText(driver, "Drive library");
      await assertNoForeignWords(driver, "the library");
      await press(driver, "Details");
      await waitForText(driver, "a.jpg");
      await assertNoForeignWords(driver, "the browser");
    });

    await t.test("the Settings window", async () => {
      const opened = await invoke(driver, "open_preferences_window", {});
      assert.equal(opened.ok, true, opened.error);
      await switchToWindow(app, "preferences");
      await waitForText(driver, "Maintenance");
      await assertNoForeignWords(driver, "the Settings window");
    });
  });
});
