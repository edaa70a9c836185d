// `npm run deps:features` prints which feature folders import which, one line per pair (give
// "dot" for a picture); `npm run deps:features -- known` writes again the crossings of the
// feature order still to mend (known-crossings.json: src/layers.test.ts tolerates these and no
// other). Through dependency-cruiser's API: its command line refuses this machine's Node.
import { writeFileSync } from "node:fs";
import { cruise } from "dependency-cruiser";
import extractDepcruiseOptions from "dependency-cruiser/config-utl/extract-depcruise-options";

const options = await extractDepcruiseOptions("./.dependency-cruiser.mjs");
const outputType = process.argv[2] ?? "text";
if (outputType === "known") {
  const { output } = await cruise(["src"], { ...options, validate: true });
  const lines = output.summary.violations.map(
    ({ rule, from, to }) => `${rule.name}: ${from} -> ${to}`,
  );
  writeFileSync("known-crossings.json", `${JSON.stringify(lines.sort(), null, 2)}\n`);
} else {
  const { output } = await cruise(["src"], {
    ...options,
    includeOnly: "^src/features/",
    collapse: "^src/features/[^/]+",
    outputType,
  });
  process.stdout.write(output);
}
