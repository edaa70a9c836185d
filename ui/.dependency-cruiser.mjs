// The interface's layers, checked by src/layers.test.ts in `npm test`: native/ (the bridge
// wrappers) imports nothing of the app, state/ imports only itself and native/, and no module
// takes part in a circle. Type-only imports count: a shape that state/ needs lives in state/.
const PACKAGES = "(^|/)node_modules/";

export default {
  forbidden: [
    {
      name: "native-imports-app",
      comment: "native/ wraps the bridge and imports nothing else of the app.",
      severity: "error",
      from: { path: "^src/native/" },
      to: { pathNot: ["^src/native/", PACKAGES] },
    },
    {
      name: "state-imports-above",
      comment:
        "state/ imports only itself and native/: never a feature, ui/, App, main or testHook.",
      severity: "error",
      from: { path: "^src/state/" },
      to: { pathNot: ["^src/(state|native)/", PACKAGES] },
    },
    {
      name: "no-circular",
      severity: "error",
      from: {},
      to: { circular: true },
    },
  ],
  options: {
    tsPreCompilationDeps: true,
    doNotFollow: { path: PACKAGES },
  },
};
