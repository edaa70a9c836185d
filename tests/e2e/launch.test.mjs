// Launches in the same HOME share the web views' stored state; a new HOME starts empty.
import assert from "node:assert/strict";
import { test } from "node:test";
import { waitForLocalStorageOnDisk, withApp } from "./ui.mjs";

const KEY = "tolvane-e2e-probe";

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
