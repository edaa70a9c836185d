// Launches in the same HOME share the web views' stored state; a new HOME starts empty.
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { launchApp } from "./harness.mjs";

const KEY = "tolvane-e2e-probe";

// WebKit writes local storage to disk about a second after the change, and a WebDriver session
// ends with the browser killed: wait until the key is in the local-storage files.
async function waitForLocalStorageOnDisk(home, key) {
  const needles = [Buffer.from(key, "utf8"), Buffer.from(key, "utf16le")];
  const onDisk = () =>
    readdirSync(join(home, ".local/share"), { recursive: true })
      .filter((name) => /localstorage/i.test(name))
      .some((name) => {
        try {
          const bytes = readFileSync(join(home, ".local/share", name));
          return needles.some((needle) => bytes.includes(needle));
        } catch {
          return false; // a folder, or a file being replaced
        }
      });
  for (let tries = 0; tries < 100 && !onDisk(); tries++) {
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.ok(onDisk(), `local storage never reached the disk under ${home}`);
}

async function withApp(options, t, body) {
  const app = await launchApp(options);
  try {
    return await body(app);
  } catch (error) {
    await app.saveArtifacts(t.name);
    throw error;
  } finally {
    await app.quit();
  }
}

test("local storage and IndexedDB survive a restart in the same HOME only", async (t) => {
  const home = await withApp({}, t, async (app) => {
    await app.driver.executeAsyncScript(
      `const [key, done] = arguments;
       localStorage.setItem(key, "kept");
       const open = indexedDB.open("tolvane-e2e", 1);
       open.onupgradeneeded = () => open.result.createObjectStore("s");
       open.onsuccess = () => {
         const tx = open.result.transaction("s", "readwrite");
         tx.objectStore("s").put("kept", key);
         tx.oncomplete = () => { open.result.close(); done(); };
       };`,
      KEY,
    );
    await waitForLocalStorageOnDisk(app.home, KEY);
    return app.home;
  });

  const read = (app) =>
    app.driver.executeAsyncScript(
      `const [key, done] = arguments;
       const stored = localStorage.getItem(key);
       const open = indexedDB.open("tolvane-e2e", 1);
       open.onupgradeneeded = () => open.result.createObjectStore("s");
       open.onsuccess = () => {
         const get = open.result.transaction("s").objectStore("s").get(key);
         get.onsuccess = () => done({ stored, indexed: get.result ?? null });
       };`,
      KEY,
    );

  // [name, launch options, expected]
  const cases = [
    ["same HOME", { home }, { stored: "kept", indexed: "kept" }],
    ["new HOME", {}, { stored: null, indexed: null }],
  ];
  for (const [name, options, expected] of cases) {
    await t.test(name, (st) =>
      withApp(options, st, async (app) => assert.deepEqual(await read(app), expected)),
    );
  }
});
