// The source layers import only downwards: stores know nothing of HTTP, the HTTP plumbing knows
// no route, and nothing the service always runs reaches into test mode or the demo data. Read
// from the sources, so a wrong import fails here before it tangles the modules.
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { describe, test } from "node:test";

const SRC = resolve(import.meta.dirname, "../src");

/** Every module as { file: "store/groups.ts", text, imports: ["store/db", "deps", ...] }, where
 * imports are its own modules' paths from src/ (packages and node: modules are left out). */
function modules() {
  return readdirSync(SRC, { recursive: true })
    .filter((f) => f.endsWith(".ts"))
    .sort()
    .map((file) => {
      const text = readFileSync(join(SRC, file), "utf8");
      const imports = [...text.matchAll(/^(?:import|export)\b[^;]*?\bfrom\s+"(\.[^"]*)"/gms)].map(([, spec]) =>
        relative(SRC, resolve(SRC, dirname(file), spec)),
      );
      return { file, text, imports };
    });
}

/** The folder of a source-relative path ("store/db" -> "store"), or the module name at the top. */
const layerOf = (path) => path.split("/")[0];

// Each layer and the layers it may import (a top-level module such as deps.ts is a layer of its own).
const ALLOWED = [
  ["store", ["store"]],
  ["http", ["http", "store"]],
  ["push", ["push", "store", "deps"]],
  ["demo", ["demo", "store", "http"]],
  ["routes", ["routes", "http", "store", "deps"]],
  ["testing", ["testing", "http", "store", "demo", "deps"]],
];

describe("source layers", () => {
  const all = modules();

  test("the scan sees the modules and their imports", () => {
    // Guards the checks below against passing because the scan found nothing.
    const groups = all.find((m) => m.file === join("store", "groups.ts"));
    assert.ok(groups, "store/groups.ts not found");
    assert.ok(groups.imports.includes("store/db"), JSON.stringify(groups.imports));
    const empty = ALLOWED.map(([layer]) => layer).filter((layer) => !all.some((m) => layerOf(m.file) === layer));
    assert.deepEqual(empty, [], "layers without modules");
  });

  for (const [layer, allowed] of ALLOWED) {
    test(`${layer}/ imports only ${allowed.join(", ")}`, () => {
      const wrong = all
        .filter((m) => layerOf(m.file) === layer)
        .flatMap((m) => m.imports.filter((path) => !allowed.includes(layerOf(path))).map((to) => `${m.file} -> ${to}`));
      assert.deepEqual(wrong, []);
    });
  }

  test("every module opens with a line saying what it holds", () => {
    const bare = all.filter((m) => !m.text.startsWith("//")).map((m) => m.file);
    assert.deepEqual(bare, []);
  });
});
