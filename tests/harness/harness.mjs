// Drives a vorn-harness process over its JSON-lines protocol.
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";

const root = resolve(import.meta.dirname, "../..");
export const HARNESS = process.env.VORN_HARNESS ?? join(root, "build/vorn-harness");
// Nothing listens here: the host must not depend on the service to start.
export const DEAD_SERVICE = "http://127.0.0.1:9";

export function tempDir() {
  const dir = mkdtempSync(join(tmpdir(), "vorn-harness-"));
  return { dir, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

export class Harness {
  static async start(dataDir, extraArgs = [], service = DEAD_SERVICE) {
    const h = new Harness(dataDir, extraArgs, service);
    await h.ready;
    return h;
  }

  constructor(dataDir, extraArgs, service) {
    this.proc = spawn(HARNESS, ["--data-dir", dataDir, "--service", service, ...extraArgs], {
      stdio: ["pipe", "pipe", "pipe"],
    });
    this.stderr = "";
    this.events = [];
    this.lines = [];
    this.pending = new Map();
    this.nextId = 1;
    this.proc.stderr.on("data", (d) => (this.stderr += d));
    this.exited = new Promise((res) => this.proc.on("exit", (code) => res(code)));
    this.ready = new Promise((res, rej) => {
      this.proc.on("exit", (code) => rej(new Error(`harness exited ${code}: ${this.stderr}`)));
      createInterface({ input: this.proc.stdout }).on("line", (line) => {
        const msg = JSON.parse(line);
        this.lines.push(msg);
        if (msg.ready) res();
        else if ("event" in msg) this.events.push(msg);
        else if ("id" in msg && this.pending.has(msg.id)) {
          this.pending.get(msg.id)(msg);
          this.pending.delete(msg.id);
        }
      });
    });
  }

  // Resolves with the whole reply line: {id, ok} or {id, err}.
  send(request) {
    return new Promise((res) => {
      this.pending.set(request.id, res);
      this.proc.stdin.write(JSON.stringify(request) + "\n");
    });
  }

  call(cmd, args) {
    const id = this.nextId++;
    return this.send(args === undefined ? { id, cmd } : { id, cmd, args });
  }

  // Writes a raw line and waits for the reply to `id`.
  raw(text, id = null) {
    return new Promise((res) => {
      this.pending.set(id, res);
      this.proc.stdin.write(text + "\n");
    });
  }

  async close() {
    this.proc.stdin.end();
    return this.exited;
  }
}

// Starts the stand-in service on a free port with its own database and test hooks (building it
// first when needed); stop() ends that process only.
export async function startStandIn() {
  if (!existsSync(join(root, "service/dist/server.js"))) {
    execFileSync("npm", ["--prefix", join(root, "service"), "run", "--silent", "build"], { stdio: "inherit" });
  }
  const tmp = tempDir();
  const proc = spawn(process.execPath, [join(root, "service/dist/server.js")], {
    env: { ...process.env, PORT: "0", VORN_SERVICE_DB: join(tmp.dir, "service.db"), VORN_SERVICE_TEST: "1" },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stderr = "";
  proc.stderr.on("data", (d) => (stderr += d));
  const exited = new Promise((res) => proc.on("exit", res));
  const origin = await new Promise((res, rej) => {
    proc.on("exit", (code) => rej(new Error(`stand-in exited ${code}: ${stderr}`)));
    createInterface({ input: proc.stdout }).on("line", (line) => {
      const m = /^listening on (http:\/\/127\.0\.0\.1:\d+)$/.exec(line);
      if (m) res(m[1]);
    });
  });
  return {
    origin,
    stop: async () => {
      proc.kill("SIGTERM");
      await exited;
      tmp.remove();
    },
  };
}
