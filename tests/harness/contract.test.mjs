// The page's host commands against the host's command table: every command the page's bridge
// calls exists, with exactly the argument names it sends, and the host registers nothing the
// page cannot reach. Rows are registered by each subsystem on its own, so a renamed command or
// argument on either side shows up here rather than as a failure on a user's screen.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { describe } from "node:test";
import { HARNESS_LIMIT_MS, withLimit } from "../lib/limits.mjs";
import { DEAD_SERVICE, harnessCommand, hostPath, tempDir } from "../lib/harness.mjs";

const { it } = withLimit(HARNESS_LIMIT_MS);

const ROOT = resolve(import.meta.dirname, "../..");
const BRIDGE = join(ROOT, "ui/src/host/bridge.ts");
const EVENTS = join(ROOT, "ui/src/host/events.ts");

// Top-level pieces of `text` split at `sep`, brackets and strings respected.
function splitTop(text, sep) {
  const out = [];
  let depth = 0;
  let quote = null;
  let start = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (quote) {
      if (c === "\\") i++;
      else if (c === quote) quote = null;
    } else if (c === '"' || c === "'" || c === "`") quote = c;
    else if ("([{<".includes(c)) depth++;
    else if (")]}>".includes(c)) depth--;
    else if (c === sep && depth === 0) {
      out.push(text.slice(start, i));
      start = i + 1;
    }
  }
  out.push(text.slice(start));
  return out.map((s) => s.trim()).filter(Boolean);
}

// Every `invoke<…>("name", { a, b: …, … })` of the bridge: the command and its argument names.
export function pageCommands(source) {
  const calls = new Map();
  const re = /\binvoke<[^(]*?>\(\s*"([a-z_]+)"\s*(?:,\s*\{)?/g;
  for (let m; (m = re.exec(source)); ) {
    const name = m[1];
    let args = [];
    if (m[0].endsWith("{")) {
      let depth = 1;
      let i = re.lastIndex;
      for (; i < source.length && depth > 0; i++) {
        if (source[i] === "{") depth++;
        else if (source[i] === "}") depth--;
      }
      args = splitTop(source.slice(re.lastIndex, i - 1), ",").map((p) => p.split(":")[0].trim());
    }
    assert.ok(!calls.has(name), `the bridge calls ${name} from two places`);
    calls.set(name, args.sort());
  }
  return calls;
}

function hostCommands() {
  const tmp = tempDir();
  try {
    const run = spawnSync(
      ...harnessCommand(["--data-dir", hostPath(join(tmp.dir, "app")), "--service", DEAD_SERVICE, "--describe-commands"]),
      { encoding: "utf8", timeout: HARNESS_LIMIT_MS },
    );
    assert.equal(run.status, 0, run.stderr);
    const { commands } = JSON.parse(run.stdout.trim().split("\n").at(-1));
    return new Map(commands.map((c) => [c.name, { args: [...c.args].sort(), lane: c.lane }]));
  } finally {
    tmp.remove();
  }
}

// Every event name the host's sources send: emit("name", …) and the frame classifier's table of
// frames the page follows ({"service_type", "page-event"}).
function hostEventNames() {
  const names = new Set();
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) walk(path);
      else if (/\.(cpp|h)$/.test(entry.name)) {
        const text = readFileSync(path, "utf8");
        for (const m of text.matchAll(/emit\("([a-z-]+)"/g)) names.add(m[1]);
        if (entry.name !== "frames.cpp") continue;
        for (const m of text.matchAll(/\{"[a-z_]+", "([a-z]+(?:-[a-z]+)+)"\}/g)) names.add(m[1]);
      }
    }
  };
  walk(join(ROOT, "src"));
  return names;
}

// The keys of the page's typed table of host events.
function pageEventNames() {
  const text = readFileSync(EVENTS, "utf8");
  const body = text.slice(text.indexOf("export interface HostEvents {"));
  return new Set([...body.slice(0, body.indexOf("\n}")).matchAll(/^\s*"([a-z-]+)":/gm)].map((m) => m[1]));
}

describe("the page's commands and the host's table", () => {
  it("name the same commands with the same arguments", () => {
    const page = pageCommands(readFileSync(BRIDGE, "utf8"));
    const host = hostCommands();
    assert.ok(page.size > 30, `only ${page.size} commands read from the bridge`);
    for (const [name, args] of page) {
      assert.ok(host.has(name), `the page calls ${name}, which the host does not register`);
      assert.deepEqual(args, host.get(name).args, `arguments of ${name}`);
    }
    for (const name of host.keys()) assert.ok(page.has(name), `the page has no call for ${name}`);
  });

  it("runs every request to the service or a provider off the calling thread", () => {
    const host = hostCommands();
    const lanes = Object.fromEntries([...host].map(([name, c]) => [name, c.lane]));
    for (const name of ["edit_message", "recall_message", "check_update", "do_update"])
      assert.equal(lanes[name], "service", name);
    for (const name of ["ai_chat", "ai_models", "ai_test"]) assert.equal(lanes[name], "ai", name);
    for (const name of ["logout", "clear_conv_history", "delete_conversation"])
      assert.equal(lanes[name], "local", name);
  });

  it("name the same events", () => {
    const host = hostEventNames();
    const page = pageEventNames();
    assert.ok(host.has("db-updated") && host.has("poll-updated"), [...host].join(", "));
    assert.deepEqual([...page].sort(), [...host].sort());
  });

  it("reads argument names from the bridge's call forms", () => {
    const sample = `
      a: () => invoke<null>("plain"),
      b: (x: string) => invoke<T[]>("short", { x }),
      c: (o: O = {}) =>
        invoke<{ text: string; n: number }>("long", {
          convId,
          kind: o.kind ?? null,
          nested: { inner: 1, other: [2, 3] },
        }),`;
    assert.deepEqual(
      [...pageCommands(sample)],
      [["plain", []], ["short", ["x"]], ["long", ["convId", "kind", "nested"]]],
    );
  });
});
