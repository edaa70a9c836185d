// The workspace client and the sign-in as the page runs them, against the local workspace
// stand-in: what a call carries over the wire, how failures read, that no token is kept, and
// the local sign-in across the main and Settings windows and across a relaunch.
import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { By } from "selenium-webdriver";
import { invoke, launchApp, makeHome, startWorkspace, WAIT_TIMEOUT_MS } from "./harness.mjs";
import {
  SENTINEL_KEY,
  heardSentinel,
  recordStorageEvents,
  settled,
  switchToWindow,
  waitForLocalStorageOnDisk,
  waitForText,
  withApp,
  writeSentinel,
} from "./ui.mjs";

const ORIGIN = "tolvane://localhost";
const MEMBERSHIP = "scanner:workspaceMembership";
const EXPIRED = "Your cloud session has expired. Sign in again before syncing scanner metadata.";
const JOIN_NOTE = "Join an active workspace to pull shared metadata to this computer.";
const NOT_PULLED_NOTE = "Workspace metadata has not been pulled to this computer yet.";
const UNREACHABLE_NOTE =
  "Could not reach the workspace service. Pull will be offered once it answers.";
const PULL_BUTTON = "Pull workspace metadata to this computer";
const AUTH_KEY = "tolvane-auth-session-state-v1";
const LOCAL_SIGN_IN_KEY = "tolvane-local-sign-in-v1";
// Every JWT starts with the Base64 of '{"'.
const JWT_PREFIX = "eyJ";

// Runs `path` of kind `kind` with `args` through the test global's client in the current page;
// answers {value} or {error: {name, message, data, userMessage}}.
const callFromPage = (driver, { token, kind, path, args }) =>
  driver.executeAsyncScript(
    `const [token, kind, path, args, done] = arguments;
     const hook = window.__TOLVANE_TEST__;
     hook.createCloudClient(token)[kind](path, args).then(
       (value) => done({ value: value ?? null }),
       (error) => done({ error: { name: error?.name, message: error?.message,
         data: error?.data ?? null, userMessage: hook.cloudSyncErrorMessage(error) } }));`,
    token,
    kind,
    path,
    args,
  );

const functionCalls = async (app) =>
  (await app.workspace.control("state")).requests.filter((r) => r.type === "function");

const localStorageTexts = (driver) =>
  driver.executeScript(
    "return Object.keys(localStorage).map((key) => key + '=' + localStorage.getItem(key))",
  );

describe("the workspace client in the page", () => {
  let app;
  const minted = [];
  const mint = async (userId, extra = {}) => {
    const { token } = await app.workspace.control("mint", { userId, ...extra });
    minted.push(token);
    return token;
  };
  before(async () => {
    app = await launchApp({ workspace: true });
    await waitForText(app.driver, "Drives:");
  });
  after(async () => {
    await app?.quit();
  });

  test("a query, a mutation and an action go out in the service's form", async () => {
    await app.workspace.control("reset");
    const token = await mint("user-1");
    const unsorted = { lastPulledVersion: 3, deviceId: "d", skipped: undefined };
    await callFromPage(app.driver, {
      token,
      kind: "query",
      path: MEMBERSHIP,
      args: { deviceId: "d" },
    });
    const path = "scanner:acknowledgeWorkspaceCataloguePull";
    await callFromPage(app.driver, { token, kind: "mutation", path, args: unsorted });
    const action = "r2:createThumbnailManifestUploadUrl";
    const args = { scanId: "s", contentType: "application/x-ndjson" };
    await callFromPage(app.driver, { token, kind: "action", path: action, args });

    const calls = await functionCalls(app);
    assert.deepEqual(
      calls.map((call) => [call.kind, call.path]),
      [
        ["query", MEMBERSHIP],
        ["mutation", path],
        ["action", action],
      ],
    );
    for (const call of calls) {
      assert.equal(call.format, "convex_encoded_json");
      assert.equal(call.args.length, 1);
      const keys = Object.keys(call.args[0]);
      assert.deepEqual(keys, [...keys].sort(), `${call.path} keys ${keys}`);
      assert.equal(call.headers.convexClient, "npm-1.48.0");
      assert.equal(call.headers.origin, ORIGIN);
      assert.deepEqual(call.authorization, { scheme: "Bearer", subject: "user-1", valid: true });
    }
    assert.deepEqual(calls[1].args[0], { deviceId: "d", lastPulledVersion: 3 });
  });

  test("a forged token reads as an expired session; a 200 HTML page does not", async () => {
    await app.workspace.control("reset");
    const forged = await mint("user-1", { forged: true });
    const refused = await callFromPage(app.driver, {
      token: forged,
      kind: "query",
      path: MEMBERSHIP,
      args: { deviceId: "d" },
    });
    assert.equal(refused.error?.userMessage, EXPIRED);

    await app.workspace.control("fault", {
      function: { path: MEMBERSHIP, body: "<html><body>Bad gateway</body></html>" },
    });
    const html = await callFromPage(app.driver, {
      token: await mint("user-1"),
      kind: "query",
      path: MEMBERSHIP,
      args: { deviceId: "d" },
    });
    assert.equal(html.error?.name, "CloudCallError");
    assert.equal(
      html.error.userMessage,
      "The workspace service sent an answer Tolvane could not read.",
    );
  });

  test("a seeded service error keeps its errorData", async () => {
    await app.workspace.control("reset");
    await app.workspace.control("fault", {
      function: {
        path: MEMBERSHIP,
        status: 560,
        errorMessage: "Workspace locked",
        errorData: { code: "locked", until: 3 },
      },
    });
    const failed = await callFromPage(app.driver, {
      token: await mint("user-1"),
      kind: "query",
      path: MEMBERSHIP,
      args: { deviceId: "d" },
    });
    assert.equal(failed.error?.message, "Workspace locked");
    assert.deepEqual(failed.error.data, { code: "locked", until: 3 });
  });

  test("neither the application's output nor local storage holds a token", async () => {
    // A token the page asked for itself: signed in, Settings asks for the membership.
    await app.driver.executeAsyncScript(
      `const done = arguments[0];
       window.__TOLVANE_TEST__.signIn("user-2").then(() => done(null), (e) => done(String(e)));`,
    );
    await openSettings(app);
    await app.driver.wait(
      async () => {
        const state = await app.workspace.control("state");
        return state.requests.some((r) => r.type === "auth" && r.endpoint === "/auth/token");
      },
      WAIT_TIMEOUT_MS,
      "the page never asked for a token",
    );
    assert.ok(minted.length >= 4);
    const stored = (await localStorageTexts(app.driver)).join("\n");
    for (const text of [app.log, stored]) {
      for (const token of minted) assert.ok(!text.includes(token), "a minted token leaked");
      assert.ok(!text.includes(JWT_PREFIX), "a token-shaped text leaked");
    }
  });
});

// ---------------------------------------------------------------------------------------------

async function openSettings(app) {
  await switchToWindow(app, "main");
  const opened = await invoke(app.driver, "open_preferences_window", {});
  assert.equal(opened.ok, true, opened.error);
  await switchToWindow(app, "preferences");
  await waitForText(app.driver, "Privacy & Data");
}

// The Cloud section and the pull controls as the Settings window shows them.
const cloudView = (driver) =>
  driver.executeScript(
    `
    const cloud = document.getElementById("preferences-cloud");
    const buttons = [...document.querySelectorAll(".settings-view button")];
    const pull = buttons.find((b) => b.textContent.trim() === arguments[0]);
    return {
      signInButton: [...cloud.querySelectorAll("button")].some((b) => b.textContent.trim() === "Sign In for Cloud"),
      account: cloud.querySelector(".local-account button")?.getAttribute("aria-label") ?? null,
      notes: [...document.querySelectorAll(".settings-note")].map((p) => p.textContent),
      pullEnabled: pull ? !pull.disabled : null,
    };`,
    PULL_BUTTON,
  );

async function waitForCloudView(driver, expected, timeout = WAIT_TIMEOUT_MS) {
  let seen;
  await driver
    .wait(async () => {
      seen = await cloudView(driver);
      return (
        seen.signInButton === expected.signInButton &&
        seen.account === expected.account &&
        seen.notes.includes(expected.note) &&
        seen.pullEnabled === expected.pullEnabled
      );
    }, timeout)
    .catch(() => {
      throw new Error(`Settings never showed ${JSON.stringify(expected)}: ${JSON.stringify(seen)}`);
    });
}

const SIGNED_OUT = { signInButton: true, account: null, note: JOIN_NOTE, pullEnabled: false };
const SIGNED_IN = {
  signInButton: false,
  account: "Account user-1",
  note: NOT_PULLED_NOTE,
  pullEnabled: true,
};

// Marks the current page, so that a reload shows as the mark gone.
const markPage = (driver) => driver.executeScript("window.__e2ePageMark = true");
const pageMarked = (driver) => driver.executeScript("return window.__e2ePageMark === true");

async function waitForReload(driver) {
  await driver.wait(async () => !(await pageMarked(driver).catch(() => true)), WAIT_TIMEOUT_MS);
  await switchToWindow({ driver }, "preferences");
}

const signInState = async (driver) =>
  JSON.parse((await driver.executeScript(`return localStorage.getItem("${AUTH_KEY}")`)) ?? "{}")
    .isSignedIn;

const runInPage = (driver, script) =>
  driver.executeAsyncScript(
    `const done = arguments[0];
     (${script})().then(() => done(null), (e) => done(String(e)));`,
  );

describe("the local sign-in across windows and launches", () => {
  let standin;
  const home = makeHome();
  before(async () => {
    standin = await startWorkspace();
    await standin.control("seed", {
      memberships: [{ userId: "user-1", workspaceId: "w1", workspaceName: "Studio" }],
    });
  });
  after(async () => {
    await standin?.stop();
  });

  test("signing in and out in the main window reloads Settings once; the dialog signs in too", async (t) => {
    await withApp({ home, workspace: standin }, t, async (app) => {
      const { driver } = app;
      await waitForText(driver, "Drives:");
      await openSettings(app);
      await waitForCloudView(driver, SIGNED_OUT);

      await markPage(driver);
      await switchToWindow(app, "main");
      assert.equal(await runInPage(driver, `() => window.__TOLVANE_TEST__.signIn("user-1")`), null);
      await driver.wait(async () => (await signInState(driver)) === true, WAIT_TIMEOUT_MS);
      await switchToWindow(app, "preferences");
      await waitForReload(driver);
      await waitForCloudView(driver, SIGNED_IN);
      // Once: the reloaded page stays. Only the main window could write what reloads it again,
      // in answer to the record the reloaded page wrote: each window hears a key written after
      // what the other had to say.
      await markPage(driver);
      await recordStorageEvents(driver);
      await settled(driver); // its record is written
      await switchToWindow(app, "main");
      await recordStorageEvents(driver);
      await switchToWindow(app, "preferences");
      await writeSentinel(driver);
      await switchToWindow(app, "main");
      assert.equal(await heardSentinel(driver), true, "the main window began to reload");
      await writeSentinel(driver);
      await switchToWindow(app, "preferences");
      assert.equal(await heardSentinel(driver), true, "Settings began to reload again");
      assert.equal(await pageMarked(driver), true);
      await driver.executeScript("localStorage.removeItem(arguments[0])", SENTINEL_KEY);

      await switchToWindow(app, "main");
      assert.equal(await runInPage(driver, `() => window.__TOLVANE_TEST__.signOut()`), null);
      await switchToWindow(app, "preferences");
      await waitForReload(driver);
      await waitForCloudView(driver, SIGNED_OUT);

      // The local dialog, from "Sign In for Cloud".
      await driver.findElement(By.xpath("//button[normalize-space()='Sign In for Cloud']")).click();
      const dialog = await driver.findElement(
        By.css("[role=dialog][aria-label='Sign in to Tolvane']"),
      );
      await dialog.findElement(By.css("input")).sendKeys("user-1");
      await dialog.findElement(By.xpath(".//button[normalize-space()='Sign In']")).click();
      await waitForCloudView(driver, SIGNED_IN);
      const record = await driver.executeScript(
        `return localStorage.getItem("${LOCAL_SIGN_IN_KEY}")`,
      );
      assert.deepEqual(Object.keys(JSON.parse(record)).sort(), ["sessionId", "userId"]);
      await switchToWindow(app, "main");
      await driver.wait(async () => (await signInState(driver)) === true, WAIT_TIMEOUT_MS);
      await waitForLocalStorageOnDisk(home, LOCAL_SIGN_IN_KEY, JSON.parse(record).sessionId);
    });
  });

  test("a failed membership query is no answer: it is asked again until Pull is offered", async (t) => {
    // One failure for each window's first query; the retry 30 s later is answered.
    await standin.control("fault", {
      function: {
        path: MEMBERSHIP,
        times: 2,
        status: 503,
        errorMessage: "Service temporarily unavailable",
      },
    });
    const from = (await standin.control("state")).requests.length;
    const since = async () => (await standin.control("state")).requests.slice(from);
    await withApp({ home, workspace: standin }, t, async (app) => {
      const { driver } = app;
      await waitForText(driver, "Drives:");
      await driver.wait(
        async () => (await since()).some((r) => r.path === MEMBERSHIP && r.status === 503),
        WAIT_TIMEOUT_MS,
        "the main window never asked for the membership",
      );
      await openSettings(app);
      await waitForCloudView(driver, { ...SIGNED_IN, note: UNREACHABLE_NOTE, pullEnabled: false });
      await waitForCloudView(driver, SIGNED_IN, 60_000);
      const asked = (await since()).filter((r) => r.path === MEMBERSHIP).map((r) => r.status);
      assert.deepEqual(asked.slice(0, 2), [503, 503]);
      assert.ok(!(await since()).some((r) => r.endpoint === "/auth/sign-in"), "signed in again");
    });
  });

  test("a relaunch stays signed in", async (t) => {
    await withApp({ home, workspace: standin }, t, async (app) => {
      const { driver } = app;
      await waitForText(driver, "Drives:");
      await driver.wait(async () => (await signInState(driver)) === true, WAIT_TIMEOUT_MS);
      await openSettings(app);
      await waitForCloudView(driver, SIGNED_IN);
      const auth = (await standin.control("state")).requests.filter((r) => r.type === "auth");
      assert.ok(auth.some((r) => r.endpoint === "/auth/session" && r.origin === ORIGIN));
    });
  });
});
