// `npm run deps:features` prints which feature folders import which, one line per pair (give
// "dot" for a picture). Through dependency-cruiser's API: its command line refuses this
// machine's Node.
import { cruise } from "dependency-cruiser";
import extractDepcruiseOptions from "dependency-cruiser/config-utl/extract-depcruise-options";

const options = await extractDepcruiseOptions("./.dependency-cruiser.mjs");
const { output } = await cruise(["src"], {
  ...options,
  includeOnly: "^src/features/",
  collapse: "^src/features/[^/]+",
  outputType: process.argv[2] ?? "text",
});
process.stdout.write(output);
