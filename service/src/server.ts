// Entry point (run as dist/server.js): reads the environment, starts the service and stops it
// cleanly on SIGINT or SIGTERM.
import { readConfig } from "./http/config";
import { log } from "./http/log";
import { createService } from "./service";

async function main(): Promise<void> {
  const config = readConfig(process.env);
  const service = createService(config);
  const port = await service.start();
  // Scripts wait for exactly this line on stdout.
  process.stdout.write(`listening on http://127.0.0.1:${port}\n`);

  let stopping = false;
  const stop = () => {
    if (stopping) return;
    stopping = true;
    service.stop().then(
      () => process.exit(0),
      () => process.exit(1),
    );
  };
  process.on("SIGINT", stop);
  process.on("SIGTERM", stop);
}

main().catch((err: unknown) => {
  log(`could not start: ${err instanceof Error ? err.message : String(err)}`);
  process.exit(1);
});
