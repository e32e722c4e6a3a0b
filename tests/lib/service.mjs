// Starts the stand-in service for the Node tests (the harness, browser and service tests) and the
// tools built on them: the one place that runs service/dist/server.js and waits for its
// "listening on" line. Only node's own modules, so that any package can import it.
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const SERVICE_DIR = resolve(import.meta.dirname, "../../service");
const SERVER_JS = join(SERVICE_DIR, "dist/server.js");
// Catches a stand-in that never comes up; a loaded machine starts it in a few seconds.
const START_LIMIT_MS = 30_000;

/**
 * Starts the stand-in on a free loopback port, building service/dist first when it is missing.
 * `testMode` turns on its /__test/ controls; `dbPath` names its SQLite file (a restart on the
 * same file keeps the data), otherwise it gets one in a temporary folder of its own. With
 * `keepData`, stop() leaves that folder in place.
 * Resolves once it accepts connections with { origin, port, dbPath, proc, stdout(), stderr(),
 * stop() }; stop() ends the process (and removes the folder this call made).
 */
/**
 * One JSON call on a running service: `{ status, body }` with the body parsed (null when empty).
 */
export async function callService(origin, method, path, { token, body } = {}) {
  const headers = {};
  if (token !== undefined) headers.authorization = `Bearer ${token}`;
  if (body !== undefined) headers["content-type"] = "application/json";
  const res = await fetch(origin + path, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
  const text = await res.text();
  return { status: res.status, body: text ? JSON.parse(text) : null };
}

export async function startStandIn({ testMode = true, dbPath, keepData = false } = {}) {
  if (!existsSync(SERVER_JS)) {
    execFileSync("npm", ["--prefix", SERVICE_DIR, "run", "--silent", "build"], { stdio: "inherit" });
  }
  const ownDir = dbPath ? null : mkdtempSync(join(tmpdir(), "vorn-service-"));
  const db = dbPath ?? join(ownDir, "service.db");
  const env = { ...process.env, PORT: "0", VORN_SERVICE_DB: db };
  delete env.VORN_SERVICE_TEST;
  if (testMode) env.VORN_SERVICE_TEST = "1";
  const proc = spawn(process.execPath, [SERVER_JS], { env, stdio: ["ignore", "pipe", "pipe"] });
  let stdout = "";
  let stderr = "";
  proc.stderr.on("data", (d) => (stderr += d));
  const exited = new Promise((res) => proc.once("exit", res));
  const running = () => proc.exitCode === null && proc.signalCode === null;
  const removeDir = () => {
    if (ownDir && !keepData) rmSync(ownDir, { recursive: true, force: true });
  };
  let origin;
  try {
    origin = await new Promise((res, rej) => {
      const timer = setTimeout(() => rej(new Error(`the stand-in did not start:\n${stderr}`)), START_LIMIT_MS);
      proc.stdout.on("data", (d) => {
        stdout += d;
        const m = /^listening on (http:\/\/127\.0\.0\.1:\d+)\n/m.exec(stdout);
        if (m) {
          clearTimeout(timer);
          res(m[1]);
        }
      });
      proc.once("exit", (code) => {
        clearTimeout(timer);
        rej(new Error(`the stand-in exited with ${code}:\n${stderr}`));
      });
    });
  } catch (e) {
    if (running()) proc.kill("SIGKILL");
    await exited;
    removeDir();
    throw e;
  }
  return {
    origin,
    port: Number(new URL(origin).port),
    dbPath: db,
    proc,
    stdout: () => stdout,
    stderr: () => stderr,
    async stop() {
      if (running()) proc.kill("SIGTERM");
      await exited;
      removeDir();
    },
  };
}
