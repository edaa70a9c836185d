// Pictures in the catalogue browser as a user meets them: a drive of real JPEGs and a RAW-like
// file scanned by the real walk, previews made by the real batch, then browsed with the drive
// plugged in and moved out; and workspace thumbnails that wait for a download. One launch.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { randomUUID } from "node:crypto";
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { until } from "selenium-webdriver";
import { invoke, makeHome } from "./harness.mjs";
import {
  canWriteMedia,
  makeMediaVolumes,
  reloadLibrary,
  scanResultOf,
  waitForLibrary,
  waitForText,
  windowMessages,
  withApp,
} from "./ui.mjs";

const JPEG_URL_START = "data:image/jpeg;base64,";
const PENDING_TEXT = "Cloud preview will download on demand";

function makeJpeg(dir, size = "320x240") {
  const path = join(dir, `fixture-${size}.jpg`);
  execFileSync("ffmpeg", [
    ...["-hide_banner", "-loglevel", "error", "-f", "lavfi"],
    ...["-i", `testsrc2=size=${size}`, "-frames:v", "1", path],
  ]);
  return readFileSync(path);
}

// A RAW-shaped TIFF: one directory marked reduced-resolution, with orientation 6 and the
// camera's JPEG as its JPEGInterchangeFormat blob.
function rawLike(jpeg) {
  const entries = [
    [0x00fe, 4, 1], // NewSubfileType: reduced resolution
    [0x0112, 3, 6], // Orientation
    [0x0201, 4, 0], // JPEGInterchangeFormat, filled below
    [0x0202, 4, jpeg.length],
  ];
  const directoryAt = 8;
  const blobAt = directoryAt + 2 + 12 * entries.length + 4;
  entries[2][2] = blobAt;
  const head = Buffer.alloc(blobAt);
  head.write("II", 0, "latin1");
  head.writeUInt16LE(42, 2);
  head.writeUInt32LE(directoryAt, 4);
  head.writeUInt16LE(entries.length, directoryAt);
  entries.forEach(([tag, type, value], i) => {
    const at = directoryAt + 2 + 12 * i;
    head.writeUInt16LE(tag, at);
    head.writeUInt16LE(type, at + 2);
    head.writeUInt32LE(1, at + 4);
    if (type === 3) head.writeUInt16LE(value, at + 8);
    else head.writeUInt32LE(value, at + 8);
  });
  return Buffer.concat([head, jpeg]);
}

const imagesUnder = (dir) =>
  readdirSync(dir, { recursive: true })
    .filter((name) => /\.(jpe?g|png|webp)$/i.test(name))
    .sort();

const byText = (driver, tag, text) =>
  driver.findElement({ xpath: `//${tag}[normalize-space(.)=${JSON.stringify(text)}]` });

const disconnectedCard = (driver, card) =>
  driver.findElement({
    xpath: `//section[@aria-label='Disconnected']//article[@aria-label=${JSON.stringify(card)}]`,
  });

async function openInIconView(driver, card) {
  await (
    await driver.findElement({
      xpath: `//article[@aria-label=${JSON.stringify(card)}]//button[normalize-space(.)='Details']`,
    })
  ).click();
  const iconView = { xpath: "//button[normalize-space(.)='Icon view']" };
  await (await driver.wait(until.elementLocated(iconView), 10_000)).click();
}

// Each tile's path and the start of its picture's address (null: an icon).
const tilePictures = (driver) =>
  driver.executeScript(`
    return Object.fromEntries([...document.querySelectorAll(".browser-icon-grid [data-browser-row]")]
      .map((tile) => [tile.dataset.path, tile.querySelector("img")?.getAttribute("src")?.slice(0, 23) ?? null]));`);

async function waitForPictures(driver, paths) {
  const wanted = Object.fromEntries(paths.map((path) => [path, JPEG_URL_START]));
  let seen = {};
  await driver
    .wait(async () => {
      seen = await tilePictures(driver);
      return JSON.stringify(seen) === JSON.stringify(wanted);
    }, 20_000)
    .catch(() => assert.deepEqual(seen, wanted));
}

// The inspector's picture: the file it is of, its frame's classes, turn and source, and whether
// its drawn box lies within the frame and reaches across it one way.
const previewStage = (driver) =>
  driver.executeScript(`
    const frame = document.querySelector(".inspector-preview-image-frame");
    const image = frame?.querySelector("img");
    if (!image) return null;
    const f = frame.getBoundingClientRect();
    const i = image.getBoundingClientRect();
    const inside = i.left >= f.left - 0.5 && i.right <= f.right + 0.5 &&
      i.top >= f.top - 0.5 && i.bottom <= f.bottom + 0.5;
    const across = Math.abs(i.width - f.width) < 1 || Math.abs(i.height - f.height) < 1;
    return { name: document.querySelector(".browser-inspector-name")?.textContent ?? null,
             classes: frame.className, transform: image.style.transform,
             src: image.getAttribute("src").slice(0, 23), fits: inside && across };`);

const hydrations = (driver) =>
  driver.executeScript(
    "return performance.getEntriesByName('Hydrate visible folder thumbnails').length",
  );

test("previews", { skip: !canWriteMedia() && "needs root to write under /media" }, async (t) => {
  const media = makeMediaVolumes();
  t.after(media.remove);
  const home = makeHome();
  const jpeg = makeJpeg(home);
  media.drive("Photos", {
    "a.jpg": jpeg,
    "b.jpg": jpeg,
    "c.jpg": jpeg,
    "IMG_6.nef": rawLike(jpeg),
    "tall.jpg": makeJpeg(home, "240x360"),
  });
  const photoPaths = ["a.jpg", "b.jpg", "c.jpg", "IMG_6.nef", "tall.jpg"];
  const appData = join(home, ".local/share");

  await withApp({ home, env: media.env }, t, async ({ driver }) => {
    await waitForLibrary(driver);
    await (await byText(driver, "button", "Skip Tour")).click();

    await t.test("Pictures", async () => {
      // Auto-indexing scans a new drive in "fast" mode, its previews in the background.
      media.plug("Photos");
      let ready = null;
      await driver.wait(async () => {
        const texts = (await windowMessages(driver)).map((m) => m.text);
        ready = texts.find((text) => /local previews ready/.test(text)) ?? null;
        return ready !== null;
      }, 60_000);
      assert.equal(
        ready,
        "5 local previews ready from 5 media candidates (5 new, 0 already ready).",
      );

      await openInIconView(driver, "Photos");
      await waitForPictures(driver, photoPaths);

      await (
        await driver.findElement({
          xpath:
            "//*[@data-browser-row]//*[@class='browser-name' and normalize-space(.)='IMG_6.nef']",
        })
      ).click();
      let stage = null;
      await driver.wait(async () => {
        stage = await previewStage(driver);
        return stage !== null;
      }, 10_000);
      assert.deepEqual(
        { classes: stage.classes, transform: stage.transform, src: stage.src },
        {
          classes: "inspector-preview-image-frame is-sideways is-portrait",
          transform: "rotate(90deg)",
          src: JPEG_URL_START,
        },
      );

      // Turned or upright, the picture stays inside its frame and fills one of its sides.
      for (const [name, classes] of [
        ["IMG_6.nef", "inspector-preview-image-frame is-sideways is-portrait"],
        ["tall.jpg", "inspector-preview-image-frame is-portrait"],
      ]) {
        await (
          await driver.findElement({ xpath: `//*[@data-browser-row][@data-path='${name}']` })
        ).click();
        const wanted = { name, classes, fits: true };
        let seen = null;
        await driver
          .wait(async () => {
            const now = await previewStage(driver);
            seen = now && { name: now.name, classes: now.classes, fits: now.fits };
            return JSON.stringify(seen) === JSON.stringify(wanted);
          }, 10_000)
          .catch(() => assert.deepEqual(seen, wanted));
      }

      // Moved out, a fresh window still shows every picture and makes none.
      const cached = imagesUnder(appData);
      media.unplug("Photos");
      await reloadLibrary(driver);
      await disconnectedCard(driver, "Photos");
      await openInIconView(driver, "Photos");
      await waitForPictures(driver, photoPaths);
      await driver.wait(async () => (await hydrations(driver)) > 0, 10_000);
      assert.deepEqual(imagesUnder(appData), cached);
    });

    await t.test("every picture of a long folder once the passes settle", async () => {
      // A folder on this machine reads as connected, and no job runs for its planted scan: the
      // browser makes each picture itself, one at a time, while its window grows every 250 ms.
      const roll = join(mkdtempSync(join(process.env.TOLVANE_E2E_TMP, "roll-")), "Roll");
      mkdirSync(roll);
      const small = makeJpeg(home, "64x48");
      const names = Array.from({ length: 300 }, (_, i) => `p${String(i).padStart(3, "0")}.jpg`);
      for (const name of names) writeFileSync(join(roll, name), small);
      const reply = await invoke(driver, "import_catalogue_scan", {
        scanId: randomUUID(),
        result: scanResultOf(roll),
        syncStatus: "pending",
      });
      assert.equal(reply.ok, true, reply.error);
      await reloadLibrary(driver);
      await openInIconView(driver, "Roll");
      await driver.wait(async () => {
        await driver.executeScript(
          "document.querySelector('.browser-end-marker')?.scrollIntoView()",
        );
        return Object.keys(await tilePictures(driver)).length === names.length;
      }, 20_000);
      let shown = {};
      await driver
        .wait(async () => {
          shown = await tilePictures(driver);
          return Object.values(shown).every((start) => start === JPEG_URL_START);
        }, 120_000)
        .catch(() => {
          const missing = Object.keys(shown).filter((path) => shown[path] !== JPEG_URL_START);
          assert.deepEqual(missing, [], `${missing.length} of ${names.length} show no picture`);
        });
    });

    await t.test("Cloud indicator", async () => {
      const rootPath = join(media.dir, "Cloud");
      const result = scanResultOf(rootPath);
      const file = (name, r2Key) => ({
        ...result.entries[0],
        fileName: name,
        relativePath: name,
        extension: "jpg",
        sizeBytes: 10,
        isDirectory: false,
        thumbnailR2Key: r2Key,
        thumbnailContentType: r2Key ? "image/jpeg" : null,
      });
      result.entries.push(
        file("one.jpg", "workspace/t/one.jpg"),
        file("two.jpg", "workspace/p/pack#item=2&v=1"),
        file("plain.jpg", null),
      );
      const reply = await invoke(driver, "import_catalogue_scan", {
        scanId: randomUUID(),
        result,
        syncStatus: "synced",
      });
      assert.equal(reply.ok, true, reply.error);
      await reloadLibrary(driver);
      await disconnectedCard(driver, "Cloud");
      await openInIconView(driver, "Cloud");
      await waitForText(driver, "2 cloud previews will download on demand.");
      const marked = await driver.executeScript(
        `return [...document.querySelectorAll("[data-browser-row]")]
           .filter((tile) => tile.querySelector('[aria-label="${PENDING_TEXT}"]'))
           .map((tile) => tile.dataset.path)`,
      );
      assert.deepEqual(marked.sort(), ["one.jpg", "two.jpg"]);
      const title = await driver.executeScript(
        `return document.querySelector('[aria-label="${PENDING_TEXT}"]').getAttribute("title")`,
      );
      assert.equal(title, PENDING_TEXT);
    });
  });
});
