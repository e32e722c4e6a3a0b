import type { Deps } from "../deps";
import { badRequest, notFound } from "../http/answers";
import { log } from "../http/log";
import { parseId, readJsonObject, requireString, type JsonObject } from "../http/request";
import type { Router } from "../http/router";
import type { TestControl } from "../http/testControl";
import { findConversation, memberIds } from "../store/conversations";
import { emptyDatabase, setMeta } from "../store/db";
import { DEMO_DATA_KEY } from "../store/demoData";
import { insertMessage } from "../store/messages";

/** The `/__test/` control endpoints; registered only in test mode. */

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

export function registerTestRoutes(router: Router, deps: Deps, control: TestControl): void {
  router.open("GET", "/__test/last-code", ({ url }) => {
    const email = (url.searchParams.get("email") ?? "").trim();
    const code = control.lastCode(email);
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
    control.addFailure({ pathPrefix, method, status, remaining: count });
    return { status: 200, body: { ok: true } };
  });

  router.open("POST", "/__test/latency", async ({ req }) => {
    control.setLatency(readInt(await readJsonObject(req), "ms", 0, 120_000));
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
    control.stageAppVersion({ status: readStatus(body, false, 200), body: body.body ?? null });
    return { status: 200, body: { ok: true } };
  });

  router.open("POST", "/__test/reset", () => {
    emptyDatabase(deps.db);
    // An emptied database stays empty across restarts: no demo data comes back.
    setMeta(deps.db, DEMO_DATA_KEY, "cleared");
    control.clear();
    deps.hub.closeAll(4000, "service reset");
    log("test reset: database emptied");
    return { status: 200, body: { ok: true } };
  });
}
