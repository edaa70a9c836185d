// Vitest's global set-up: one stand-in for the whole run, handed to the tests as
// inject("workspaceStandin") = {url, controlKey}, stopped by pid when the run ends.
import { spawnWorkspaceStandin } from "./spawn.mjs";

export default async function setup({ provide }) {
  const standin = await spawnWorkspaceStandin({ origins: ["tolvane://localhost"] });
  provide("workspaceStandin", { url: standin.url, controlKey: standin.controlKey });
  return () => standin.stop();
}
