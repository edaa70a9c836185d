// Software updates as a user meets them, against a release host of the test's own. The app
// runs from a copy of its installation folder, so an install never touches the build.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import {
  chmodSync,
  copyFileSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  readlinkSync,
  statSync,
} from "node:fs";
import { dirname, join } from "node:path";
import { test } from "node:test";
import { Key } from "selenium-webdriver";
import { invoke, makeHome, waitFor } from "./harness.mjs";
import { makeSigner, startReleaseHost } from "./releaseHost.mjs";
import {
  HAVE_KEYBOARD,
  recordMessages,
  recordedMessages,
  settled,
  skipTour,
  switchToWindow,
  typeInto,
  waitForActiveWindow,
  waitForLocalStorageOnDisk,
  waitForMessage,
  waitForText,
  withApp,
} from "./ui.mjs";

const DIALOG = "section[aria-label='Software Update']";
const NO_ENDPOINTS = "Update check failed: no release addresses are configured.";
const CHECK_WARNING = "Could not check for Tolvane updates.";
const EXECUTABLES = ["vorlan_scanner", "tolvane-quicklook"];
const SKIPPED_KEY = "tolvane-skipped-app-update-version-v1";
// The update checks' loopback host answers in well under a second; a loaded machine needs room.
const UPDATE_WAIT_MS = 30_000;

function copyOfTheBuild() {
  const folder = mkdtempSync(join(process.env.TOLVANE_E2E_TMP, "install-"));
  const built = process.env.TOLVANE_APP;
  for (const name of EXECUTABLES) {
    copyFileSync(join(dirname(built), name), join(folder, name));
    chmodSync(join(folder, name), 0o755);
  }
  return folder;
}

// A release of the same build: after the restart the new file must run as the app.
function releaseArchive() {
  const folder = copyOfTheBuild();
  const archive = join(folder, "update.tar");
  execFileSync("tar", ["-cf", archive, "-C", folder, ...EXECUTABLES]);
  return readFileSync(archive);
}

const files = (folder) =>
  Object.fromEntries(
    EXECUTABLES.map((name) => {
      const info = statSync(join(folder, name));
      return [name, { ino: info.ino, mode: info.mode & 0o7777 }];
    }),
  );
const staging = (folder) => readdirSync(folder).filter((n) => n.startsWith(".tolvane-update-"));

function pidRunning(executable) {
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readlinkSync(`/proc/${entry}/exe`) === executable) return Number(entry);
    } catch {}
  }
  return null;
}

const clickButton = (driver, caption) =>
  driver.executeScript(
    `const button = [...document.querySelectorAll(arguments[0] + " button")]
       .find((b) => b.textContent === arguments[1] && !b.disabled);
     if (!button) return false;
     button.click();
     return true;`,
    DIALOG,
    caption,
  );
const dialogShown = (driver) =>
  driver.executeScript("return !!document.querySelector(arguments[0])", DIALOG);

// "Check for Updates" from the main window's menu. Without a keyboard the DOM event is sent
// by hand to the main window and to the windows named in `alsoIn`, as the menu would.
async function menuCheck(driver, alsoIn = []) {
  if (HAVE_KEYBOARD) {
    typeInto("Tolvane", "F10", "Down", "Down", "Return");
    return;
  }
  const current = await driver.getWindowHandle();
  for (const handle of [...alsoIn, current]) {
    await driver.switchTo().window(handle);
    await driver.executeScript(
      "window.dispatchEvent(new CustomEvent('tolvane-desktop-menu-command', { detail: 'check-updates' }))",
    );
  }
}

test("without release addresses a check fails plainly", async (t) => {
  await withApp({ binary: join(copyOfTheBuild(), "vorlan_scanner") }, t, async (app) => {
    const { driver } = app;
    await waitFor(
      "the automatic check's warning",
      () => app.log.includes(`${CHECK_WARNING} ${NO_ENDPOINTS}`),
      UPDATE_WAIT_MS,
    );
    await skipTour(driver);
    assert.equal(await dialogShown(driver), false);

    // The Settings window takes the menu's DOM event too and must do nothing with it: each
    // delivery there notes the bridge calls its handlers made and whether a dialog showed.
    assert.deepEqual(await invoke(driver, "open_preferences_window", {}), {
      ok: true,
      value: null,
    });
    const preferences = await switchToWindow(app, "preferences");
    if (HAVE_KEYBOARD) await waitForActiveWindow("Settings");
    await driver.executeScript(
      `const taken = window.__TOLVANE_TEST_TRANSPORTS__.taken;
       const calls = () => taken.message + taken.posted;
       const deliveries = (window.__e2eMenuDeliveries = []);
       const dispatch = window.dispatchEvent.bind(window);
       window.dispatchEvent = (event) => {
         if (event.type !== "tolvane-desktop-menu-command") return dispatch(event);
         const before = calls();
         const result = dispatch(event);
         deliveries.push({
           detail: event.detail,
           calls: calls() - before,
           dialog: !!document.querySelector(arguments[0]),
         });
         return result;
       };`,
      DIALOG,
    );
    await driver.switchTo().window(app.mainHandle);

    await recordMessages(driver, DIALOG);
    await menuCheck(driver, [preferences]);
    const isError = (text) =>
      text.includes("Could not check for updates.") && text.includes(NO_ENDPOINTS);
    await waitForMessage(driver, isError);
    assert.ok(
      (await recordedMessages(driver)).some((text) =>
        text.includes("Checking for Tolvane updates..."),
      ),
    );

    const seen = (await recordedMessages(driver)).length;
    assert.equal(await clickButton(driver, "Try Again"), true);
    await waitForMessage(driver, (text) => text.includes("Checking for Tolvane updates..."));
    await waitForText(driver, NO_ENDPOINTS);
    assert.ok((await recordedMessages(driver)).length > seen);

    await driver.switchTo().window(preferences);
    const deliveries = () => driver.executeScript("return window.__e2eMenuDeliveries");
    await waitFor(
      "the menu's event in the Settings window",
      async () => (await deliveries()).length,
      UPDATE_WAIT_MS,
    );
    assert.deepEqual(await deliveries(), [{ detail: "check-updates", calls: 0, dialog: false }]);
    assert.equal(await dialogShown(driver), false);
    // A check there would warn with the refusal of its window, not with the main window's text.
    const warnings = app.log.split("\n").filter((line) => line.includes(CHECK_WARNING));
    assert.deepEqual(
      warnings.filter((line) => !line.includes(NO_ENDPOINTS)),
      [],
    );
  });
});

test("a signed release from the host", async (t) => {
  const host = await startReleaseHost();
  t.after(host.close);
  const signer = makeSigner();
  const folder = copyOfTheBuild();
  const scanner = join(folder, "vorlan_scanner");
  const release = releaseArchive();
  const tampered = Buffer.from(release);
  tampered[tampered.length >> 1] ^= 0x01;
  host.offer("0.1.1", "Faster scans.\n  Safer installs.  ", signer.sign(release));
  host.state.archive = tampered;
  const env = {
    TOLVANE_UPDATE_ENDPOINTS: host.url("/latest.json"),
    TOLVANE_UPDATE_PUBKEY: signer.pubkey,
  };

  await withApp({ binary: scanner, env }, t, async (app) => {
    const { driver } = app;
    await waitForText(driver, "A new version of Tolvane is available.");
    const offered = await waitForText(driver, "Tolvane 0.1.1 is available. You have 0.1.0.");
    assert.match(offered, /Release Notes:\s+Faster scans\.\n {2}Safer installs\./);

    // Each refused release leaves the files and the running process as they were.
    const other = makeSigner();
    const refusals = [
      {
        name: "a flipped archive byte, sent without a length",
        archive: tampered,
        signature: signer.sign(release),
        sendLength: false,
        error: "the signature does not verify",
      },
      {
        name: "another key id",
        archive: release,
        signature: signer.sign(release, other.keyId),
        error: "the key id does not match",
      },
      {
        name: "another key under the configured id",
        archive: release,
        signature: other.sign(release, signer.keyId),
        error: "the signature does not verify",
      },
    ];
    const pid = pidRunning(scanner);
    assert.ok(pid, "the app runs from the copied folder");
    const original = files(folder);
    for (const refusal of refusals) {
      await t.test(refusal.name, async () => {
        host.offer("0.1.1", "Faster scans.", refusal.signature);
        host.state.archive = refusal.archive;
        host.state.sendLength = refusal.sendLength ?? true;
        if (await clickButton(driver, "Try Again")) await waitForText(driver, "Remind Me Later");
        await driver.executeScript(
          `const dialog = () => document.querySelector(arguments[0]);
           const seen = (window.__e2eProgress = []);
           new MutationObserver(() => {
             const line = dialog()?.querySelector(".software-update-progress-line")?.textContent;
             const bar = dialog()?.querySelector(".software-update-bar div")?.style.width;
             if (line && seen[seen.length - 1] !== line + " " + bar) seen.push(line + " " + bar);
           }).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });`,
          DIALOG,
        );
        assert.equal(await clickButton(driver, "Install Update"), true);
        await waitForText(driver, `Update signature is not valid: ${refusal.error}`);
        assert.deepEqual(files(folder), original);
        assert.deepEqual(staging(folder), []);
        assert.equal(readlinkSync(`/proc/${pid}/exe`), scanner);
        if (refusal.sendLength === false) {
          const progress = await driver.executeScript("return window.__e2eProgress");
          assert.ok(
            progress.some((text) => /^[\d.]+ (KB|MB) downloaded 18%$/.test(text)),
            `${progress}`,
          );
          assert.ok(!progress.some((text) => /^\d+% downloaded/.test(text)), `${progress}`);
        }
      });
    }

    await t.test("the dialog keeps the keys, and Escape waits for a download", async () => {
      host.offer("0.1.1", "Faster scans.", signer.sign(release));
      host.state.archive = tampered;
      host.state.sendLength = true;
      host.state.chunks = 8;
      const press = (key) => driver.actions().sendKeys(key).perform();
      try {
        if (await clickButton(driver, "Try Again")) await waitForText(driver, "Remind Me Later");
        // The window manager draws the frame: no small empty circles stand for window buttons.
        const circles = await driver.executeScript(
          `return [...document.querySelectorAll(arguments[0] + " *")].filter((el) => {
             const r = el.getBoundingClientRect();
             return r.width > 0 && r.width <= 16 && Math.abs(r.width - r.height) < 1 &&
               !el.textContent.trim() &&
               parseFloat(getComputedStyle(el).borderTopLeftRadius) >= r.width / 2;
           }).length`,
          DIALOG,
        );
        assert.equal(circles, 0);
        const focused = () =>
          driver.executeScript(
            "return document.activeElement.closest(arguments[0]) ? document.activeElement.textContent : null",
            DIALOG,
          );
        await waitFor(
          "the default button's focus",
          async () => (await focused()) === "Install Update",
          UPDATE_WAIT_MS,
        );
        const seen = [];
        for (let i = 0; i < 3; i++) {
          await press(Key.TAB);
          seen.push(await focused());
        }
        assert.deepEqual(seen, ["Remind Me Later", "Skip This Version", "Install Update"]);
        // Escape is "Remind Me Later".
        await press(Key.ESCAPE);
        await waitFor(
          "the dialog to close",
          async () => !(await dialogShown(driver)),
          UPDATE_WAIT_MS,
        );
        await menuCheck(driver);
        await waitForText(driver, "Remind Me Later");

        await driver.executeScript(
          `window.__e2eDialogWent = false;
           new MutationObserver(() => {
             if (!document.querySelector(arguments[0])) window.__e2eDialogWent = true;
           }).observe(document.body, { subtree: true, childList: true });`,
          DIALOG,
        );
        assert.equal(await clickButton(driver, "Install Update"), true);
        await waitForText(driver, /\d+% downloaded/);
        await press(Key.ESCAPE);
        await waitForText(driver, "Update signature is not valid: the signature does not verify");
        assert.equal(await driver.executeScript("return window.__e2eDialogWent"), false);
      } finally {
        host.state.chunks = 4;
      }
    });

    await t.test("a check during the download changes nothing", async () => {
      // The tampered archive is refused at its end, so the app keeps running for what follows.
      host.offer("0.1.1", "Faster scans.", signer.sign(release));
      host.state.archive = tampered;
      host.state.sendLength = true;
      host.state.chunks = 8;
      try {
        if (await clickButton(driver, "Try Again")) await waitForText(driver, "Remind Me Later");
        const [checks, downloads] = [host.fetched("/latest.json"), host.fetched("/update.tar")];
        assert.equal(await clickButton(driver, "Install Update"), true);
        await waitForText(driver, /\d+% downloaded/);
        await recordMessages(driver, DIALOG);
        await driver.executeScript(
          `window.__e2eMenuChecks = 0;
           window.addEventListener("tolvane-desktop-menu-command", () => window.__e2eMenuChecks++);`,
        );
        await menuCheck(driver);
        await waitFor(
          "the menu's check",
          () => driver.executeScript("return window.__e2eMenuChecks > 0"),
          UPDATE_WAIT_MS,
        );
        await waitForText(driver, "Update signature is not valid: the signature does not verify");
        const shown = await recordedMessages(driver);
        const during = shown.slice(
          0,
          shown.findIndex((text) => text.includes("not valid")),
        );
        assert.ok(during.length > 0);
        assert.ok(
          during.every((text) =>
            /A new version of Tolvane is available\.[\s\S]*% downloaded/.test(text),
          ),
          JSON.stringify(during),
        );
        assert.equal(host.fetched("/latest.json"), checks);
        assert.equal(host.fetched("/update.tar"), downloads + 1);
      } finally {
        host.state.chunks = 4;
      }
    });

    await t.test("the verified archive is installed and the app restarts into it", async () => {
      host.offer("0.1.1", "Faster scans.", signer.sign(release));
      host.state.archive = release;
      host.state.sendLength = true;
      assert.equal(await clickButton(driver, "Try Again"), true);
      await waitForText(driver, "Remind Me Later");
      const before = files(folder);
      const checks = host.fetched("/latest.json");
      // WebDriver cannot follow the exec: the dialog's texts go to the console (standard output).
      await driver.executeScript(
        `const dialog = () => document.querySelector(arguments[0]);
         let last = "";
         new MutationObserver(() => {
           const heading = dialog()?.querySelector("h3")?.textContent ?? "";
           const line = dialog()?.querySelector(".software-update-progress-line")?.textContent ?? "";
           const text = heading + " | " + line;
           if (text !== last) console.log("[e2e-update] " + (last = text));
         }).observe(document.body, { subtree: true, childList: true, characterData: true });`,
        DIALOG,
      );
      // The restart leaves the WebDriver session behind.
      app.endedOnPurpose = true;
      assert.equal(await clickButton(driver, "Install Update"), true);
      await waitFor(
        "the installed heading",
        () => app.log.includes("[e2e-update] Update installed."),
        120_000,
      );
      const percents = [...app.log.matchAll(/\[e2e-update\] [^|]*\| (\d+)% downloaded/g)].map((m) =>
        Number(m[1]),
      );
      assert.ok(percents.length >= 2, `percents seen: ${percents}`);
      assert.deepEqual(
        percents,
        [...percents].sort((a, b) => a - b),
      );
      assert.ok(percents.every((p) => p <= 100));

      const after = files(folder);
      for (const name of EXECUTABLES) {
        assert.notEqual(after[name].ino, before[name].ino, name);
        assert.equal(after[name].mode, 0o755, name);
      }

      // The same process, now running the installed file, checks again at its start.
      await waitFor(
        "the restart",
        () => {
          try {
            return (
              readlinkSync(`/proc/${pid}/exe`) === scanner &&
              statSync(`/proc/${pid}/exe`).ino === after.vorlan_scanner.ino &&
              host.fetched("/latest.json") > checks
            );
          } catch {
            return false;
          }
        },
        UPDATE_WAIT_MS,
      );
      // "Finished" comes before the staging folder goes, the answer that asks for the restart
      // after it.
      assert.deepEqual(staging(folder), []);
    });
  });
});

// Launches with the host holding the automatic check's answer until the page counts its reads
// of the skipped version, which it makes as the answer arrives; `body` runs once the page has
// handled that answer.
const withAutomaticCheck = (host, options, t, body) => {
  const release = host.holdChecks();
  const before = host.fetched("/latest.json");
  return withApp(options, t, async (app) => {
    const { driver } = app;
    await waitFor(
      "the automatic check",
      () => host.fetched("/latest.json") > before,
      UPDATE_WAIT_MS,
    );
    await driver.executeScript(
      `const [skipped] = arguments;
       const read = Storage.prototype.getItem;
       window.__e2eSkippedReads = 0;
       Storage.prototype.getItem = function (key) {
         if (key === skipped) window.__e2eSkippedReads++;
         return read.call(this, key);
       };`,
      SKIPPED_KEY,
    );
    release();
    await waitFor(
      "the automatic check's answer",
      () => driver.executeScript("return window.__e2eSkippedReads > 0"),
      UPDATE_WAIT_MS,
    );
    await settled(driver);
    return body(app);
  });
};

test("a skipped version, an up-to-date release and a missing key", async (t) => {
  const host = await startReleaseHost();
  t.after(host.close);
  const signer = makeSigner();
  const binary = join(copyOfTheBuild(), "vorlan_scanner");
  const env = {
    TOLVANE_UPDATE_ENDPOINTS: host.url("/latest.json"),
    TOLVANE_UPDATE_PUBKEY: signer.pubkey,
  };
  const home = makeHome();
  const offered = "Tolvane 0.1.1 is available. You have 0.1.0.";

  host.offer("0.1.0", "", "unused");
  await t.test("0.1.0 is up to date; 0.1.1 is skipped", () =>
    withAutomaticCheck(host, { home, env, binary }, t, async (app) => {
      const { driver } = app;
      assert.equal(await dialogShown(driver), false);
      await skipTour(driver);
      await menuCheck(driver);
      await waitForText(driver, "Tolvane is up to date.");
      await waitForText(driver, "You are already running the latest available version.");
      assert.equal(await clickButton(driver, "OK"), true);

      host.offer("0.1.1", "  \n ", "unused");
      await menuCheck(driver);
      await waitForText(driver, offered);
      await waitForText(driver, "No release notes were provided for this update.");
      assert.equal(await clickButton(driver, "Skip This Version"), true);
      await waitFor(
        "the dialog to close",
        async () => !(await dialogShown(driver)),
        UPDATE_WAIT_MS,
      );
      await waitForLocalStorageOnDisk(home, SKIPPED_KEY, "0.1.1");
    }),
  );

  await t.test("the skipped version is offered only when asked", () =>
    withAutomaticCheck(host, { home, env, binary }, t, async (app) => {
      const { driver } = app;
      assert.equal(await dialogShown(driver), false);
      await menuCheck(driver);
      await waitForText(driver, offered);
    }),
  );

  await t.test("release addresses without a key", () =>
    withApp({ env: { ...env, TOLVANE_UPDATE_PUBKEY: "" }, binary }, t, async (app) => {
      await skipTour(app.driver);
      await menuCheck(app.driver);
      await waitForText(app.driver, "Update check failed: no update key is configured.");
    }),
  );
});
