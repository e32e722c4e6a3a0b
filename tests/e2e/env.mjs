// Starts everything a browser test of the whole client needs, each on a free port with its own
// temporary folder: the stand-in service in test mode, the web UI built against that service,
// a static server for it, vorn-harness with its WebSocket bridge, and Debian's chromium.
// A test of two users talking adds a second host core (`addHarness`) with its own data folder
// and bridge, and gives it to the pages of the second user: two signed-in users on one host
// would share one store and one session.
import { execFileSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import { createReadStream, existsSync, mkdtempSync, rmSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve, sep } from "node:path";
import { chromium } from "playwright-core";
import { installHarnessBridge } from "../../ui/dev/harnessBridge.js";
import { auditContext, formatFindings } from "../lib/audit.mjs";
import { Harness } from "../lib/harness.mjs";
import { startStandIn } from "../lib/service.mjs";

export const root = resolve(import.meta.dirname, "../..");

function freePort() {
  return new Promise((res) => {
    const srv = createServer().listen(0, "127.0.0.1", () => {
      const { port } = srv.address();
      srv.close(() => res(port));
    });
  });
}

// The UI is built for this service's origin, exactly as the program's build fixes its own.
function buildUi(outDir, origin) {
  execFileSync("npx", ["vite", "build", "--outDir", outDir, "--emptyOutDir", "--logLevel", "error"], {
    cwd: join(root, "ui"),
    env: { ...process.env, VORN_SERVICE_ORIGIN: origin },
    stdio: ["ignore", "ignore", "inherit"],
  });
}

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml" };

function serveStatic(dir) {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, "http://x").pathname);
    let file = normalize(join(dir, path));
    if (!file.startsWith(dir + sep) && file !== dir) return res.writeHead(403).end();
    if (!existsSync(file) || statSync(file).isDirectory()) file = join(dir, "index.html");
    res.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream" });
    createReadStream(file).pipe(res);
  });
  return new Promise((res) => server.listen(0, "127.0.0.1", () => res({ server, url: `http://127.0.0.1:${server.address().port}/` })));
}

// A host core with its WebSocket bridge, which the pages reach it through.
async function startHarness(dir, origin) {
  const port = await freePort();
  const token = randomBytes(12).toString("hex");
  const harness = await Harness.start(dir, ["--ws-port", String(port), "--ws-token", token], origin);
  return { proc: harness.proc, port, token };
}

export const MOBILE_UA =
  "Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Mobile/15E148 Safari/604.1";

export async function startClient() {
  const dir = mkdtempSync(join(tmpdir(), "vorn-e2e-"));
  const stops = [];
  const env = { dir, commands: [] };
  try {
    const service = await startStandIn({ dbPath: join(dir, "service.db") });
    stops.push(() => service.stop());
    env.service = service.origin;
    // For tests of what the client shows while the service is gone.
    env.stopService = () => service.stop();
    buildUi(join(dir, "ui"), service.origin);
    const web = await serveStatic(join(dir, "ui"));
    stops.push(() => new Promise((r) => web.server.close(r)));
    env.url = web.url;
    let hosts = 0;
    env.addHarness = async () => {
      const harness = await startHarness(join(dir, hosts++ === 0 ? "host" : `host-${hosts}`), service.origin);
      stops.push(() => harness.proc.stdin.end());
      return harness;
    };
    const harness = await env.addHarness();
    env.harness = harness;
    env.browser = { contexts: [] };
    // What the accessibility audits of every page found; the run fails on it when it stops.
    env.auditFindings = [];
    const audits = [];
    // `geolocation` ({latitude, longitude}) gives the page a position and the right to read it;
    // `args` adds chromium switches (a fake camera, for one).
    env.newPage = async ({ colorScheme = "light", mobile = false, viewport, clock = false, locale = "en-US", harness: host = harness, geolocation, args = [] } = {}) => {
      const ctx = await chromium.launchPersistentContext(mkdtempSync(join(dir, "profile-")), {
        executablePath: "/usr/bin/chromium",
        headless: true,
        args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync", ...args],
        viewport: viewport ?? (mobile ? { width: 390, height: 844 } : { width: 1280, height: 800 }),
        userAgent: mobile ? MOBILE_UA : undefined,
        colorScheme,
        locale,
        ...(geolocation ? { geolocation, permissions: ["geolocation"] } : {}),
      });
      stops.push(() => ctx.close());
      audits.push(await auditContext(ctx, env.auditFindings));
      await ctx.addInitScript(installHarnessBridge, { port: host.port, token: host.token });
      const page = ctx.pages()[0] ?? (await ctx.newPage());
      const dialogs = [];
      page.on("dialog", (d) => {
        dialogs.push(d.message());
        d.accept().catch(() => {});
      });
      // The fading toasts, in the order they showed.
      const toasts = [];
      await ctx.exposeBinding("__vornToastSeen", (_source, text) => void toasts.push(text));
      await ctx.addInitScript(() => {
        const seen = new WeakSet();
        const watch = () =>
          new MutationObserver(() => {
            for (const el of document.querySelectorAll(".info-toast")) {
              if (seen.has(el)) continue;
              seen.add(el);
              window.__vornToastSeen?.(el.textContent);
            }
          }).observe(document.documentElement, { childList: true, subtree: true });
        if (document.documentElement) watch();
        else document.addEventListener("DOMContentLoaded", watch);
      });
      // The page's own confirmation dialogs are recorded with the native ones and accepted too,
      // once they have stood long enough for the accessibility audit to see them.
      await ctx.exposeBinding("__vornConfirmSeen", ({ page: from }, text) => {
        dialogs.push(text);
        // Real time on this side: some pages run on a fake clock.
        setTimeout(() => from.locator(".confirm-sheet .sheet-actions button:last-child").click({ timeout: 5000 }).catch(() => {}), 1200);
      });
      await ctx.addInitScript(() => {
        const seen = new WeakSet();
        const watch = () =>
          new MutationObserver(() => {
            for (const el of document.querySelectorAll(".confirm-sheet")) {
              if (seen.has(el)) continue;
              seen.add(el);
              window.__vornConfirmSeen?.(el.querySelector(".confirm-text")?.textContent ?? "");
            }
          }).observe(document.documentElement, { childList: true, subtree: true });
        if (document.documentElement) watch();
        else document.addEventListener("DOMContentLoaded", watch);
      });
      if (clock) await page.clock.install();
      await page.goto(web.url);
      return { page, dialogs, toasts, context: ctx };
    };
    env.stop = async () => {
      await Promise.all(audits.map((settled) => settled()));
      const findings = env.auditFindings.splice(0);
      for (const s of stops.reverse()) await Promise.resolve(s()).catch(() => {});
      rmSync(dir, { recursive: true, force: true });
      if (findings.length) throw new Error(`The accessibility audit found ${findings.length} problem(s):\n${formatFindings(findings)}`);
    };
    return env;
  } catch (e) {
    for (const s of stops.reverse()) await Promise.resolve(s()).catch(() => {});
    rmSync(dir, { recursive: true, force: true });
    throw e;
  }
}

// Service calls the tests make as other users or as the test controller.
export async function serviceCall(origin, method, path, body, token) {
  const res = await fetch(origin + path, {
    method,
    headers: { ...(body ? { "Content-Type": "application/json" } : {}), ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: body ? JSON.stringify(body) : undefined,
  });
  const text = await res.text();
  if (!res.ok) throw new Error(`${method} ${path}: ${res.status} ${text}`);
  return text ? JSON.parse(text) : null;
}

// Signs in through the sign-in card in whatever language the page shows, and waits for the
// signed-in layout.
export async function signIn(page, identifier, password) {
  await page.locator(".login-card input").first().fill(identifier);
  await page.locator('.login-card input[type="password"]').fill(password);
  await page.locator(".login-card .btn-primary").click();
  await page.locator(".shell").waitFor();
}

// Signed in once the synced chats are listed.
export async function signInToChats(page, identifier, password) {
  await signIn(page, identifier, password);
  await page.locator(".conv-list .conv-row").first().waitFor();
}

// Polls a condition the page or the service reaches in its own time.
export async function until(cond, what, ms = 15_000) {
  const end = Date.now() + ms;
  while (!(await cond())) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}
