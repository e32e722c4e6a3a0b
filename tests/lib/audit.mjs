// Accessibility audit of every screen a browser test visits: axe-core's WCAG 2.1 A and AA rules,
// in the light and the dark colour scheme. A watcher in the page tells the test process each time
// the screen settles into a new shape (another heading, a dialog or menu opening or closing, a
// chat opening); the process then audits that screen in both schemes. Critical and serious
// findings are collected and fail the test run when the pages close.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const AXE_SOURCE = readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");

export const AUDIT_TAGS = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"];
const SETTLE_MS = 500;

// Runs in the page: reports a screen once its shape has stayed the same for a moment.
function watchScreens(settleMs) {
  const shape = () => {
    const parts = [];
    for (const el of document.querySelectorAll('h1, [role="dialog"], [role="menu"], [role="alert"], .chat-view, .login-card')) {
      parts.push(`${el.tagName}:${el.getAttribute("role") ?? ""}:${el.getAttribute("aria-label") ?? ""}:${el.tagName === "H1" ? el.textContent : ""}`);
    }
    return parts.join("|");
  };
  let last = null;
  let timer = null;
  const check = () => {
    const now = shape();
    if (now === last) return;
    last = now;
    clearTimeout(timer);
    timer = setTimeout(() => {
      if (shape() === now && now) window.__vornAuditScreen?.(now).catch(() => {});
    }, settleMs);
  };
  const start = () => new MutationObserver(check).observe(document.documentElement, { subtree: true, childList: true, attributes: true, attributeFilter: ["class", "role", "aria-label"] });
  if (document.documentElement) start();
  else document.addEventListener("DOMContentLoaded", start);
}

// Runs in the page: axe once the page's finite animations (a fading toast, a sliding sheet) have
// finished, so colours are measured as they stay.
async function runAxe(tags) {
  const settled = async () => {
    const finite = document.getAnimations().filter((a) => a.effect?.getTiming().iterations !== Infinity);
    await Promise.race([Promise.all(finite.map((a) => a.finished.catch(() => {}))), new Promise((r) => setTimeout(r, 3000))]);
  };
  const run = async (runOnly) => {
    await settled();
    // While a modal dialog is open, the dimmed screen behind it is out of reach; the screen
    // itself was audited when it settled before the dialog opened.
    const modals = document.querySelectorAll('[aria-modal="true"]');
    const result = await window.axe.run(modals.length ? modals : document, { runOnly, resultTypes: ["violations"] });
    return result.violations.filter((v) => v.impact === "critical" || v.impact === "serious");
  };
  const first = await run({ type: "tag", values: tags });
  if (first.length === 0) return [];
  // A finding counts when it is still there a moment later: a colour caught halfway through a
  // transition (a header turning solid while the test scrolls) is not what anybody sees.
  await new Promise((r) => setTimeout(r, 600));
  const again = await run({ type: "rule", values: first.map((v) => v.id) });
  const nodeKey = (n) => n.target.join(" ");
  return again
    .map((v) => {
      const before = new Set(first.find((f) => f.id === v.id)?.nodes.map(nodeKey) ?? []);
      return { ...v, nodes: v.nodes.filter((n) => before.has(nodeKey(n))) };
    })
    .filter((v) => v.nodes.length > 0)
    .map((v) => ({ id: v.id, impact: v.impact, help: v.help, nodes: v.nodes.slice(0, 5).map((n) => `${n.target.join(" ")}: ${n.failureSummary?.split("\n").slice(1, 2).join(" ").trim()}`) }));
}

// Audits the page as it is now, in both colour schemes; answers the findings.
export async function auditPage(page, label = "") {
  const found = [];
  const scheme = await page.evaluate(() => (matchMedia("(prefers-color-scheme: dark)").matches ? "dark" : "light"));
  for (const colorScheme of [scheme, scheme === "dark" ? "light" : "dark"]) {
    if (colorScheme !== scheme) await page.emulateMedia({ colorScheme });
    try {
      if (!(await page.evaluate(() => typeof window.axe === "object"))) await page.addScriptTag({ content: AXE_SOURCE });
      for (const v of await page.evaluate(runAxe, AUDIT_TAGS)) found.push({ ...v, scheme: colorScheme, screen: label });
    } finally {
      if (colorScheme !== scheme) await page.emulateMedia({ colorScheme: scheme });
    }
  }
  return found;
}

export function formatFindings(findings) {
  return findings
    .map((f) => `[${f.impact}] ${f.id} (${f.scheme}) on "${f.screen}": ${f.help}\n    ${f.nodes.join("\n    ")}`)
    .join("\n");
}

// Installs the watcher in every page of a browser context; `findings` collects what the audits
// find. Answers a function that waits for the audits still running.
export async function auditContext(ctx, findings) {
  const seen = new Set();
  let queue = Promise.resolve();
  await ctx.exposeBinding("__vornAuditScreen", ({ page }, shape) => {
    if (seen.has(shape)) return;
    seen.add(shape);
    queue = queue.then(async () => {
      if (page.isClosed()) return;
      try {
        const label = shape.split("|").filter((p) => p.startsWith("H1:")).map((p) => p.split(":").slice(3).join(":")).join(" / ") || shape.slice(0, 80);
        const shown = await auditPage(page, label);
        // VORN_AUDIT_SHOTS=DIR keeps a picture of every screen with a finding, to see what it was.
        if (shown.length && process.env.VORN_AUDIT_SHOTS) {
          await page.screenshot({ path: `${process.env.VORN_AUDIT_SHOTS}/audit-${Date.now()}.png` }).catch(() => {});
        }
        for (const f of shown) {
          const key = `${f.id}|${f.scheme}|${f.nodes.join()}`;
          if (!findings.some((g) => g.key === key)) findings.push({ ...f, key });
        }
      } catch {
        // The page navigated or closed under the audit; the next screen is audited again.
      }
    });
  });
  await ctx.addInitScript(watchScreens, SETTLE_MS);
  return () => queue;
}
