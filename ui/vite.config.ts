import { defineConfig } from "vitest/config";

// The release build's hosted settings come from the environment (CMake passes its cache
// settings); an address that is not https is refused here rather than shipped.
function hostedSetting(name: string, isAddress: boolean): string {
  const value = (process.env[name] ?? "").trim();
  if (isAddress && value !== "" && !/^https:\/\/[^\s]+$/.test(value))
    throw new Error(`${name} must be an https address`);
  return JSON.stringify(value);
}

// The page is served from the application's own scheme (tolvane://localhost/), where
// absolute paths resolve against the asset table, so "/" works for every window address.
export default defineConfig({
  base: "/",
  define: {
    __TOLVANE_WORKSPACE_URL__: hostedSetting("TOLVANE_WORKSPACE_URL", true),
    __TOLVANE_WEB_HOST_URL__: hostedSetting("TOLVANE_WEB_HOST_URL", true),
    __TOLVANE_SIGN_IN_KEY__: hostedSetting("TOLVANE_SIGN_IN_KEY", false),
    // The sign-in provider's client and components are bundled: its script loaders go.
    __BUILD_DISABLE_RHC__: "true",
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // Keep every asset a file: the native side serves files by name.
    assetsInlineLimit: 0,
    // The one script also starts the folder analysis worker, where the preload polyfill's
    // document does not exist; the page preloads nothing.
    modulePreload: { polyfill: false },
    // One script by design, with the sign-in provider's client and components in it.
    chunkSizeWarningLimit: 8192,
    rollupOptions: {
      // The provider's "use client" marks mean nothing in a browser-only bundle.
      onwarn(warning, warn) {
        if (warning.code !== "MODULE_LEVEL_DIRECTIVE") warn(warning);
      },
      output: {
        // One script: the sign-in provider's lazily loaded parts go into it too.
        codeSplitting: false,
        entryFileNames: "assets/[name]-[hash].js",
        chunkFileNames: "assets/[name]-[hash].js",
        assetFileNames: "assets/[name]-[hash][extname]",
      },
    },
  },
  server: { port: 1420, strictPort: true },
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
  },
});
