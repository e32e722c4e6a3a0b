// Starts vorn-harness for the Node tests (the harness and browser tests) and drives it over its
// JSON-lines protocol: the one place that runs it and waits for its ready line.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";

const root = resolve(import.meta.dirname, "../..");
export const HARNESS = process.env.VORN_HARNESS ?? join(root, "build/vorn-harness");
// What runs the harness, when it is not run directly: "wine" for the Windows build.
export const RUNNER = process.env.VORN_HARNESS_RUNNER ?? "";
export const UNDER_WINE = RUNNER === "wine";

// A file of this machine as the harness names it: under Wine a Windows program sees the whole
// file system as drive Z:.
export function hostPath(p) {
  return UNDER_WINE ? "Z:" + p.replaceAll("/", "\\") : p;
}

// The other way: a path the harness gave, as this machine names it.
export function localPath(p) {
  return UNDER_WINE && /^Z:\\/i.test(p) ? p.slice(2).replaceAll("\\", "/") : p;
}
// The program and arguments that run the harness with `args`.
export function harnessCommand(args) {
  return RUNNER ? [RUNNER, [HARNESS, ...args]] : [HARNESS, args];
}

// Nothing listens here: the host must not depend on the service to start.
export const DEAD_SERVICE = "http://127.0.0.1:9";

export function tempDir() {
  const dir = mkdtempSync(join(tmpdir(), "vorn-harness-"));
  return { dir, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

export class Harness {
  // `extraArgs` come after the data folder and the service, e.g. the WebSocket bridge's
  // ["--ws-port", PORT, "--ws-token", TOKEN]; paths among them go through hostPath.
  static async start(dataDir, extraArgs = [], service = DEAD_SERVICE) {
    const h = new Harness(dataDir, extraArgs, service);
    await h.ready;
    return h;
  }

  constructor(dataDir, extraArgs, service) {
    const args = ["--data-dir", hostPath(dataDir), "--service", service, ...extraArgs];
    this.proc = spawn(...harnessCommand(args), {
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
