// The interface's layers, checked by src/layers.test.ts in `npm test`: native/ (the bridge
// wrappers) imports nothing of the app, state/ imports only itself and native/, no module takes
// part in a circle, and the features stand in FEATURE_ORDER. Type-only imports count: a shape
// that state/ needs lives in state/. `npm run deps:features` prints the features' graph.
const PACKAGES = "(^|/)node_modules/";

// Highest first. A feature imports only itself and the features in tiers below its own (and
// state/, native/, ui/ and packages); a lower one that must reach a higher one takes a callback
// or listens to a notice in state/. The frame composes the pages; the pages use the browser,
// the scan flow and the workspace; those use thumbnails and previews.
export const FEATURE_ORDER = [
  ["frame"],
  ["settings", "menubar", "tour", "updates"],
  ["duplicates"],
  ["library"],
  ["search"],
  ["scan"],
  ["browser"],
  ["workspace"],
  ["thumbnails"],
  // What several features read of a scan and its drive: the full result and its caches, the
  // folder groups, storage categories, clutter names, capacity and filled-in detail fields.
  ["catalogue"],
  ["previews"],
];

const folders = (names) => `^src/features/(${names.join("|")})/`;

const orderRules = FEATURE_ORDER.flatMap((tier, index) => {
  const sameOrHigher = FEATURE_ORDER.slice(0, index + 1).flat();
  return tier.map((feature) => ({
    name: "feature-imports-up",
    comment: `${feature}/ imports no feature of its own tier or above it in FEATURE_ORDER.`,
    severity: "error",
    from: { path: folders([feature]) },
    to: { path: folders(sameOrHigher.filter((name) => name !== feature)) },
  }));
});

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
    ...orderRules,
    {
      name: "feature-not-in-order",
      comment: "Every feature folder has its place in FEATURE_ORDER.",
      severity: "error",
      from: { path: "^src/features/", pathNot: folders(FEATURE_ORDER.flat()) },
      to: {},
    },
    {
      name: "no-feature-circular",
      comment: "No circle between feature folders, whatever files it runs through.",
      severity: "error",
      scope: "folder",
      from: { path: "^src/features/[^/]+$" },
      to: { path: "^src/features/[^/]+$", circular: true },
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
