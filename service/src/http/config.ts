// Settings read from the environment: port, database file and test mode.
import path from "node:path";

export interface Config {
  port: number;
  dbPath: string;
  testMode: boolean;
}

const DEFAULT_PORT = 8091;

function parsePort(raw: string | undefined): number {
  if (raw === undefined || raw.trim() === "") return DEFAULT_PORT;
  const port = Number(raw);
  if (!Number.isInteger(port) || port < 0 || port > 65535) {
    throw new Error(`PORT must be an integer from 0 to 65535, got "${raw}"`);
  }
  return port;
}

export function readConfig(env: NodeJS.ProcessEnv): Config {
  // The default lives beside the package (this file runs from dist/http), not the
  // working folder, so that `npm --prefix service start` from the repository root
  // finds the same file.
  const defaultDb = path.resolve(__dirname, "..", "..", "data", "vorn-service.db");
  const dbPath = env.VORN_SERVICE_DB ? path.resolve(env.VORN_SERVICE_DB) : defaultDb;
  return {
    port: parsePort(env.PORT),
    dbPath,
    testMode: env.VORN_SERVICE_TEST === "1",
  };
}
