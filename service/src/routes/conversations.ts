// The conversation list, starting chats, members, read marks and the per-user pin and mute flags.
import type { Deps } from "../deps";
import { badRequest, forbidden, notFound } from "../http/answers";
import { parseId, requireString } from "../http/request";
import type { Router } from "../http/router";
import {
  findOrCreateSingle,
  listConversations,
  listMembers,
  markRead,
  requireMember,
  setFlag,
  type ConversationFlag,
} from "../store/conversations";
import { isBlockedBetween, PRIVATE_CHAT_BLOCKED } from "../store/friends";
import { groupMeta, requireGroupMember } from "../store/groups";
import { createGroup } from "./groups";
import { findUserById } from "../store/users";

function singlePeerId(body: Record<string, unknown>, userId: number): number {
  const ids = body.member_ids;
  if (!Array.isArray(ids) || ids.length !== 1) {
    throw badRequest("member_ids must hold exactly one user id for a one-to-one chat");
  }
  const raw = ids[0];
  const peerId = typeof raw === "string" || typeof raw === "number" ? parseId(String(raw)) : null;
  if (peerId === null) throw notFound("user not found");
  if (peerId === userId) throw badRequest("cannot start a chat with yourself");
  return peerId;
}

export function registerConversationRoutes(router: Router, deps: Deps): void {
  const { db, hub } = deps;

  router.authed("GET", "/api/conversations", ({ userId }) => ({
    status: 200,
    body: { conversations: listConversations(db, userId) },
  }));

  router.authedWrite("POST", "/api/conversations", ({ userId }, body) => {
    const type = requireString(body, "type");
    if (type === "group") return createGroup(deps, body, userId);
    if (type !== "single") throw badRequest(`unsupported conversation type "${type}"`);
    const peerId = singlePeerId(body, userId);
    if (!findUserById(db, peerId)) throw notFound("user not found");
    if (isBlockedBetween(db, userId, peerId)) throw forbidden(PRIVATE_CHAT_BLOCKED);
    const { id, created } = findOrCreateSingle(db, userId, peerId);
    if (created) hub.sendFrame([userId, peerId], "conversation_created", { conversation_id: String(id) });
    return { status: created ? 201 : 200, body: { id: String(id), created } };
  });

  router.authed("GET", "/api/conversations/:conv/members", ({ params, userId }) => {
    const conv = requireMember(db, params.conv, userId);
    const members = listMembers(db, conv.id);
    if (conv.type !== "group") return { status: 200, body: { members } };
    return { status: 200, body: { meta: groupMeta(db, requireGroupMember(db, params.conv, userId)), members } };
  });

  router.authed("POST", "/api/conversations/:conv/read", ({ params, userId }) => {
    const conv = requireMember(db, params.conv, userId);
    markRead(db, conv.id, userId);
    hub.sendFrame([userId], "conversation_read", { conversation_id: String(conv.id) });
    return { status: 200, body: { ok: true } };
  });

  const flagRoute = (segment: string, flag: ConversationFlag) =>
    router.authedWrite("POST", `/api/conversations/:conv/${segment}`, ({ params, userId }, body) => {
      const conv = requireMember(db, params.conv, userId);
      const value = body.value;
      if (typeof value !== "boolean") throw badRequest("value must be a boolean");
      setFlag(db, conv.id, userId, flag, value);
      // Flags are per user: only the user's own other devices need to hear of it.
      hub.sendFrame([userId], "conversation_updated", { conversation_id: String(conv.id), [flag]: value });
      return { status: 200, body: { ok: true, [flag]: value } };
    });
  flagRoute("pin", "pinned");
  flagRoute("mute", "muted");
}
