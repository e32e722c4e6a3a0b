import { findConversation, memberIds } from "./conversations";
import type { Deps } from "./deps";
import { emptyDatabase, setMeta } from "./db";
import { DEMO_DATA_KEY } from "./demoData";
import { badRequest, notFound, parseId, readJsonObject, requireString, type JsonObject } from "./http";
import { log } from "./log";
import { insertMessage } from "./messages";
import type { Reply, Router } from "./router";

/**
 * Fault staging for the project's tests. Built only when the service runs
 * with VORN_SERVICE_TEST=1; without it none of this is reachable.
 */

interface FailRule {
  pathPrefix: string;
  method: string | null;
  status: number;
  remaining: number;
}

/** What to do with a request instead of answering it normally. */
export type Injection = { status: number } | null;

export const TEST_PREFIX = "/__test/";

const MAX_SEEDED = 5000;

function readInt(body: JsonObject, field: string, min: number, max: number, fallback?: number): number {
  const value = body[field] ?? fallback;
  if (typeof value !== "number" || !Number.isInteger(value) || value < min || value > max) {
    throw badRequest(`${field} must be an integer from ${min} to ${max}`);
  }
  return value;
}

function readStatus(body: JsonObject, allowDrop: boolean, fallback?: number): number {
  const status = readInt(body, "status", allowDrop ? 0 : 100, 599, fallback);
  if (status !== 0 && status < 100) throw badRequest("status must be 0 or from 100 to 599");
  return status;
}

export class TestControl {
  private failures: FailRule[] = [];
  private latencyMs = 0;
  private stagedVersion: Reply | null = null;
  private readonly lastCodes = new Map<string, string>();

  recordCode(email: string, code: string): void {
    this.lastCodes.set(email.toLowerCase(), code);
  }

  appVersion(): Reply | null {
    return this.stagedVersion;
  }

  /**
   * Applies the staged latency, then answers whether a staged failure takes
   * this request. Preflights are only taken by a rule that names OPTIONS, so
   * that a browser sees the staged status rather than a failed preflight.
   */
  async intercept(method: string, path: string): Promise<Injection> {
    if (path.startsWith(TEST_PREFIX)) return null;
    if (this.latencyMs > 0) await new Promise((r) => setTimeout(r, this.latencyMs));
    const rule = this.failures.find(
      (f) =>
        f.remaining > 0 &&
        path.startsWith(f.pathPrefix) &&
        (f.method === null ? method !== "OPTIONS" : f.method === method),
    );
    if (!rule) return null;
    rule.remaining--;
    this.failures = this.failures.filter((f) => f.remaining > 0);
    return { status: rule.status };
  }

  private clear(): void {
    this.failures = [];
    this.latencyMs = 0;
    this.stagedVersion = null;
    this.lastCodes.clear();
  }

  registerRoutes(router: Router, deps: Deps): void {
    router.open("GET", "/__test/last-code", ({ url }) => {
      const email = (url.searchParams.get("email") ?? "").trim().toLowerCase();
      const code = this.lastCodes.get(email);
      if (code === undefined) throw notFound("no code was sent to this address");
      return { status: 200, body: { code } };
    });

    router.open("POST", "/__test/fail", async ({ req }) => {
      const body = await readJsonObject(req);
      const pathPrefix = requireString(body, "path_prefix");
      if (!pathPrefix.startsWith("/")) throw badRequest('path_prefix must start with "/"');
      const method =
        body.method === undefined || body.method === null
          ? null
          : requireString(body, "method").toUpperCase();
      const status = readStatus(body, true);
      const count = readInt(body, "count", 1, 1_000_000, 1);
      this.failures.push({ pathPrefix, method, status, remaining: count });
      return { status: 200, body: { ok: true } };
    });

    router.open("POST", "/__test/latency", async ({ req }) => {
      this.latencyMs = readInt(await readJsonObject(req), "ms", 0, 120_000);
      return { status: 200, body: { ok: true } };
    });

    router.open("POST", "/__test/push", async ({ req }) => {
      const body = await readJsonObject(req);
      const userId = parseId(String(body.user_id ?? ""));
      const text = requireString(body, "text");
      const delivered = userId === null ? 0 : deps.hub.sendText(userId, text);
      return { status: 200, body: { ok: true, delivered } };
    });

    // A long history in one step: sending each message would push a frame per message and
    // make every connected client sync hundreds of times.
    router.open("POST", "/__test/messages", async ({ req }) => {
      const body = await readJsonObject(req);
      const convId = parseId(String(body.conversation_id ?? ""));
      const senderId = parseId(String(body.sender_id ?? ""));
      const contents = body.contents;
      if (
        !Array.isArray(contents) ||
        contents.length === 0 ||
        contents.length > MAX_SEEDED ||
        !contents.every((c) => typeof c === "string" && c.trim() !== "")
      ) {
        throw badRequest(`contents must hold 1 to ${MAX_SEEDED} non-empty texts`);
      }
      if (convId === null || !findConversation(deps.db, convId)) throw notFound("conversation not found");
      if (senderId === null || !memberIds(deps.db, convId).includes(senderId)) {
        throw badRequest("sender_id must name a member of the conversation");
      }
      const ids = deps.db.transaction(() =>
        (contents as string[]).map(
          (content) =>
            insertMessage(deps.db, {
              convId,
              senderId,
              type: "text",
              content,
              mediaUrl: null,
              replyTo: null,
              burnAfterReading: false,
            }).id,
        ),
      )();
      return { status: 200, body: { ids } };
    });

    router.open("POST", "/__test/app-version", async ({ req }) => {
      const body = await readJsonObject(req);
      this.stagedVersion = { status: readStatus(body, false, 200), body: body.body ?? null };
      return { status: 200, body: { ok: true } };
    });

    router.open("POST", "/__test/reset", () => {
      emptyDatabase(deps.db);
      // An emptied database stays empty across restarts: no demo data comes back.
      setMeta(deps.db, DEMO_DATA_KEY, "cleared");
      this.clear();
      deps.hub.closeAll(4000, "service reset");
      log("test reset: database emptied");
      return { status: 200, body: { ok: true } };
    });
  }
}
