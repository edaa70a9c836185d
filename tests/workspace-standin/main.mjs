// Starts the local workspace stand-in: node main.mjs --origin ORIGIN [--origin ORIGIN ...]
// Prints one JSON line {url, controlKey} once it listens on a free loopback port. Ends on
// SIGTERM or SIGINT, and by itself once the process that started it is gone.
import { startWorkspaceStandin } from "./standin.mjs";

const origins = [];
const argv = process.argv.slice(2);
for (let i = 0; i < argv.length; i++) {
  if (argv[i] === "--origin" && i + 1 < argv.length) {
    origins.push(argv[++i]);
  } else {
    console.error(
      `usage: node main.mjs --origin ORIGIN [--origin ORIGIN ...] (unknown: ${argv[i]})`,
    );
    process.exit(2);
  }
}
if (!origins.length) {
  console.error("usage: node main.mjs --origin ORIGIN [--origin ORIGIN ...]");
  process.exit(2);
}

let standin;
try {
  standin = await startWorkspaceStandin({ origins });
} catch (error) {
  console.error(`workspace stand-in: ${error.message}`);
  process.exit(1);
}
process.stdout.write(`${JSON.stringify({ url: standin.url, controlKey: standin.controlKey })}\n`);

const stop = () => standin.close().then(() => process.exit(0));
process.on("SIGTERM", stop);
process.on("SIGINT", stop);
// A parent that died without stopping us leaves us to init: go too.
const parent = process.ppid;
setInterval(() => {
  if (process.ppid !== parent) stop();
}, 1000).unref();
