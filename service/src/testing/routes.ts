// The `/__test/` control endpoints; registered only in test mode.
import type { Deps } from "../deps";
import { badRequest, notFound } from "../http/answers";
import { log } from "../http/log";
import { parseId, readJsonObject, requireString, type JsonObject } from "../http/request";
import type { Router } from "../http/router";
import type { TestControl } from "./control";
import { findConversation, memberIds } from "../store/conversations";
import { emptyDatabase, setMeta } from "../store/db";
import { DEMO_DATA_KEY } from "../demo/demoData";
import { groupMeta, setGroupForTests } from "../store/groups";
import { insertMessage } from "../store/messages";
import { ageReport } from "../store/nearby";
import { publishNotification } from "../store/notifications";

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

function optionalText(body: JsonObject, field: string): string | null {
  const value = body[field];
  if (value === undefined || value === null) return null;
  if (typeof value !== "string") throw badRequest(`${field} must be a string`);
  return value;
}

/** A user id, or null for everyone; an unknown one is refused rather than reaching nobody. */
function readAudience(deps: Deps, body: JsonObject): number | null {
  if (body.user_id === undefined || body.user_id === null) return null;
  const id = parseId(String(body.user_id));
  if (id === null || !deps.db.prepare("SELECT 1 FROM users WHERE id = ?").get(id)) {
    throw notFound("user not found");
  }
  return id;
}

/** Sends one frame to a user, or to everyone connected; answers how many sockets got it. */
function pushTo(deps: Deps, userId: number | null, type: string, data: unknown): number {
  const text = JSON.stringify({ type, data });
  const users = userId === null ? deps.hub.connectedUserIds() : [userId];
  return users.reduce((sent, id) => sent + deps.hub.sendText(id, text), 0);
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

  // A week of activity in one step, and a small cap so that a full group is cheap to make.
  router.open("POST", "/__test/group", async ({ req }) => {
    const body = await readJsonObject(req);
    const convId = parseId(String(body.conversation_id ?? ""));
    if (convId === null) throw notFound("group not found");
    const fields: { activeMembers?: number | null; cap?: number } = {};
    if (body.active_members === null) fields.activeMembers = null;
    else if (body.active_members !== undefined) fields.activeMembers = readInt(body, "active_members", 0, 100_000);
    if (body.cap !== undefined) fields.cap = readInt(body, "cap", 1, 100_000);
    const group = setGroupForTests(deps.db, convId, fields);
    return { status: 200, body: { meta: groupMeta(deps.db, group) } };
  });

  router.open("POST", "/__test/notifications", async ({ req }) => {
    const body = await readJsonObject(req);
    const userId = readAudience(deps, body);
    const kind = optionalText(body, "kind") ?? "announcement";
    if (kind.trim() === "") throw badRequest("kind must not be empty");
    const id = publishNotification(deps.db, {
      userId,
      kind,
      title: optionalText(body, "title") ?? "",
      text: optionalText(body, "text") ?? "",
      imageUrl: optionalText(body, "image_url"),
      targetUrl: optionalText(body, "target_url"),
    });
    const delivered = pushTo(deps, userId, "notification_new", { id });
    return { status: 200, body: { id, delivered } };
  });

  // An operator notice: pushed as it is, and kept as an announcement unless `store` is false.
  router.open("POST", "/__test/admin-notice", async ({ req }) => {
    const body = await readJsonObject(req);
    const userId = readAudience(deps, body);
    const title = optionalText(body, "title") ?? "";
    const text = optionalText(body, "text") ?? "";
    const targetUrl = optionalText(body, "target_url");
    if (body.store !== undefined && typeof body.store !== "boolean") throw badRequest("store must be a boolean");
    const id =
      body.store === false
        ? null
        : publishNotification(deps.db, { userId, kind: "announcement", title, text, imageUrl: null, targetUrl });
    const data = { title, text, ...(targetUrl !== null ? { target_url: targetUrl } : {}) };
    const delivered = pushTo(deps, userId, "admin_notice", data);
    return { status: 200, body: { id, delivered } };
  });

  // Half an hour in one step: tests age a location report instead of waiting for it to lapse.
  router.open("POST", "/__test/nearby-age", async ({ req }) => {
    const body = await readJsonObject(req);
    const userId = parseId(String(body.user_id ?? ""));
    const minutes = readInt(body, "minutes", 0, 100_000);
    if (userId === null || !ageReport(deps.db, userId, minutes)) throw notFound("no location report for this user");
    return { status: 200, body: { ok: true } };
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
    deps.limits.clear();
    deps.hub.closeAll(4000, "service reset");
    log("test reset: database emptied");
    return { status: 200, body: { ok: true } };
  });
}
