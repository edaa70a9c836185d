import { defineConfig } from "vitest/config";

// The page is served from the application's own scheme (tolvane://localhost/), where
// absolute paths resolve against the asset table, so "/" works for every window address.
export default defineConfig({
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // Keep every asset a file: the native side serves files by name.
    assetsInlineLimit: 0,
    // The one script also starts the folder analysis worker, where the preload polyfill's
    // document does not exist; the page preloads nothing.
    modulePreload: { polyfill: false },
    rollupOptions: {
      output: {
        entryFileNames: "assets/[name]-[hash].js",
        chunkFileNames: "assets/[name]-[hash].js",
        assetFileNames: "assets/[name]-[hash][extname]",
      },
    },
  },
  server: { port: 1420, strictPort: true },
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    // One local workspace stand-in per run: inject("workspaceStandin").
    globalSetup: ["../tests/workspace-standin/vitestGlobalSetup.mjs"],
  },
});

declare module "vitest" {
  export interface ProvidedContext {
    workspaceStandin: { url: string; controlKey: string };
  }
}
