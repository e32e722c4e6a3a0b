// The layers of the web UI, lowest first: host <- base <- service <- widgets <- areas (social/*,
// assistant) <- app <- main. A module imports only from its own layer or lower ones, and no
// imports go round in a circle. Tests and their fixtures may reach any layer, but they are walked
// for circles too.
import fs from "node:fs";
import path from "node:path";

const SRC = __dirname;
const RANKS: [RegExp, number, string][] = [
  [/^host\//, 0, "host"],
  [/^base\//, 1, "base"],
  [/^service\//, 2, "service"],
  [/^widgets\//, 3, "widgets"],
  [/^(social\/[^/]+|assistant)\//, 4, "area"],
  [/^app\//, 5, "app"],
  [/^main\.tsx$/, 6, "main"],
];

export function layerOf(file: string): { rank: number; name: string } | null {
  for (const [re, rank, name] of RANKS) if (re.test(file)) return { rank, name };
  return null;
}

const isTest = (file: string) => /\.test\.tsx?$/.test(file) || /^(testFixtures|testSetup)\.ts$/.test(file) || /\/testHost\.ts$/.test(file);

function sources(dir = SRC): string[] {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const full = path.join(dir, e.name);
    if (e.isDirectory()) return sources(full);
    return /\.tsx?$/.test(e.name) && !e.name.endsWith(".d.ts") ? [path.relative(SRC, full).split(path.sep).join("/")] : [];
  });
}

// Every relative module a file names: static imports and re-exports, side-effect imports and
// dynamic import() (the lazily loaded screens are dependencies too).
export function importsOf(file: string, text: string): string[] {
  const specs = [...text.matchAll(/(?:\bfrom\s*|\bimport\s*\(\s*|^\s*import\s+)["'](\.{1,2}\/[^"']+)["']/gm)].map((m) => m[1]);
  return specs.map((spec) => {
    const base = path.posix.normalize(path.posix.join(path.posix.dirname(file), spec));
    const hit = ["", ".ts", ".tsx", "/index.ts", "/index.tsx"].map((e) => base + e).find((p) => fs.existsSync(path.join(SRC, p)) && fs.statSync(path.join(SRC, p)).isFile());
    if (!hit) throw new Error(`${file}: cannot resolve ${spec}`);
    return hit;
  });
}

export function upwardImports(graph: Map<string, string[]>): string[] {
  const wrong: string[] = [];
  for (const [file, deps] of graph) {
    if (isTest(file)) continue;
    const from = layerOf(file);
    if (!from) {
      wrong.push(`${file} is in no layer`);
      continue;
    }
    for (const dep of deps) {
      const to = layerOf(dep);
      if (!to || to.rank > from.rank) wrong.push(`${file} (${from.name}) -> ${dep} (${to?.name ?? "no layer"})`);
    }
  }
  return wrong;
}

// Each circle once, as the path that closes it.
export function circles(graph: Map<string, string[]>): string[] {
  const found: string[] = [];
  const state = new Map<string, "open" | "done">();
  const stack: string[] = [];
  const visit = (file: string) => {
    state.set(file, "open");
    stack.push(file);
    for (const dep of graph.get(file) ?? []) {
      if (state.get(dep) === "open") found.push([...stack.slice(stack.indexOf(dep)), dep].join(" -> "));
      else if (!state.has(dep)) visit(dep);
    }
    stack.pop();
    state.set(file, "done");
  };
  for (const file of [...graph.keys()].sort()) if (!state.has(file)) visit(file);
  return found;
}

const graph = new Map(sources().map((f) => [f, importsOf(f, fs.readFileSync(path.join(SRC, f), "utf8"))]));

describe("the import rule", () => {
  it("finds the modules and their imports", () => {
    expect(graph.size).toBeGreaterThan(100);
    expect(graph.get("app/Shell.tsx")).toContain("app/areas.ts");
    expect(graph.get("app/areas.ts")).toContain("social/contacts/contactsArea.tsx");
    // A lazily loaded screen is a dependency too.
    expect(graph.get("social/contacts/contactsArea.tsx")).toContain("social/contacts/ContactsTab.tsx");
  });

  it("lets no module import from a layer above its own", () => {
    expect(upwardImports(graph)).toEqual([]);
  });

  it("has no circle of imports", () => {
    expect(circles(graph)).toEqual([]);
  });

  it("catches an upward import and a circle in a made-up graph", () => {
    const made = new Map([
      ["base/a.ts", ["service/b.ts"]],
      ["service/b.ts", ["base/a.ts"]],
      ["social/chat/c.tsx", ["app/Shell.tsx"]],
      ["app/Shell.tsx", []],
    ]);
    expect(upwardImports(made)).toEqual(["base/a.ts (base) -> service/b.ts (service)", "social/chat/c.tsx (area) -> app/Shell.tsx (app)"]);
    expect(circles(made)).toEqual(["base/a.ts -> service/b.ts -> base/a.ts"]);
  });
});
