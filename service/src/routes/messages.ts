// Reading and sending messages, editing, recalling, burning after reading, and typing frames.
import type { Deps } from "../deps";
import { badRequest, conflict, forbidden, notFound } from "../http/answers";
import {
  optionalBoolean,
  optionalInteger,
  optionalString,
  parseId,
  requireString,
  type JsonObject,
} from "../http/request";
import type { Router } from "../http/router";
import { markRead, memberIds, requireMember, type ConversationRow } from "../store/conversations";
import type { DB } from "../store/db";
import { MEDIA_URL_RE } from "../store/files";
import { isBlockedBetween, PRIVATE_CHAT_BLOCKED } from "../store/friends";
import {
  burnMessage,
  editMessage,
  findByClientId,
  findMessage,
  insertMessage,
  listMessages,
  messageView,
  MESSAGE_TYPES,
  RECALL_WINDOW_MS,
  SERVICE_ONLY_TYPES,
  recallMessage,
  type MessageRow,
  type NewMessage,
} from "../store/messages";

/** What a client may use as its own id for a message: a short token, no spaces or markup. */
const CLIENT_MSG_ID_RE = /^[A-Za-z0-9_-]{1,64}$/;

function parseAfterId(raw: string | null): number | null {
  if (raw === null) return null;
  if (!/^[0-9]{1,16}$/.test(raw)) throw badRequest("after_id must be a non-negative integer");
  return Number(raw);
}

function requireMessage(db: DB, conv: ConversationRow, msgText: string): MessageRow {
  const id = parseId(msgText);
  const row = id === null ? undefined : findMessage(db, conv.id, id);
  if (!row) throw notFound("message not found");
  return row;
}

function readClientMsgId(body: JsonObject): string | null {
  const id = optionalString(body, "client_msg_id");
  if (id !== null && !CLIENT_MSG_ID_RE.test(id)) {
    throw badRequest("client_msg_id must be 1 to 64 letters, digits, '-' or '_'");
  }
  return id;
}

/**
 * A message this sender already stored under the same client id: a resend after a lost answer.
 * It is answered as stored, in the conversation it was sent to and nowhere else.
 */
function earlierSend(db: DB, conv: ConversationRow, userId: number, clientMsgId: string | null) {
  if (clientMsgId === null) return undefined;
  const row = findByClientId(db, userId, clientMsgId);
  if (row !== undefined && row.conv_id !== conv.id) {
    throw conflict("client_msg_id was already used for a message in another conversation");
  }
  return row;
}

function readNewMessage(db: DB, conv: ConversationRow, userId: number, body: JsonObject): NewMessage {
  const content = requireString(body, "content");
  const type = optionalString(body, "type") ?? "text";
  const mediaUrl = optionalString(body, "media_url");
  const replyTo = optionalInteger(body, "reply_to_message_id");
  const burn = optionalBoolean(body, "burn_after_reading") ?? false;
  if (!MESSAGE_TYPES.has(type)) throw badRequest(`unknown message type "${type}"`);
  // A poll card stands for a poll the service holds; a client-made one would be a forgery.
  if (SERVICE_ONLY_TYPES.has(type)) throw badRequest(`"${type}" messages are posted by the service; create a poll instead`);
  if (type === "text" && content.trim() === "") throw badRequest("message is empty");
  if (mediaUrl !== null && !MEDIA_URL_RE.test(mediaUrl)) {
    throw badRequest("media_url must be a path under /files/ returned by an upload");
  }
  if (replyTo !== null && !findMessage(db, conv.id, replyTo)) {
    throw badRequest("reply_to_message_id names no message of this conversation");
  }
  return {
    convId: conv.id,
    senderId: userId,
    type,
    content,
    mediaUrl,
    replyTo,
    burnAfterReading: burn,
    clientMsgId: readClientMsgId(body),
  };
}

/** A block between the two people of a one-to-one chat shuts it for both of them. */
function refuseIfBlocked(db: DB, conv: ConversationRow, userId: number): void {
  if (conv.type !== "single") return;
  const peerId = memberIds(db, conv.id).find((id) => id !== userId);
  if (peerId !== undefined && isBlockedBetween(db, userId, peerId)) {
    throw forbidden(PRIVATE_CHAT_BLOCKED);
  }
}

function checkRecall(row: MessageRow, userId: number, now: number): void {
  if (row.sender_id !== userId) throw forbidden("only the sender can recall a message");
  if (row.recalled_at !== null) return;
  const age = now - Date.parse(row.created_at);
  if (!(age <= RECALL_WINDOW_MS)) {
    throw forbidden("a message can only be recalled within 2 minutes of sending");
  }
}

function checkEdit(row: MessageRow, userId: number): void {
  if (row.sender_id !== userId) throw forbidden("only the sender can edit a message");
  if (row.type !== "text") throw badRequest("only text messages can be edited");
  if (row.recalled_at !== null || row.burned_at !== null) {
    throw conflict("a recalled or burnt message cannot be edited");
  }
}

function checkBurn(row: MessageRow, userId: number): void {
  if (row.burn_after_reading !== 1) throw badRequest("not a burn-after-reading message");
  if (row.sender_id === userId) throw forbidden("only a recipient can burn a message");
}

export function registerMessageRoutes(router: Router, deps: Deps): void {
  const { db, hub } = deps;
  const tellMembers = (conv: ConversationRow, type: string, data: unknown) =>
    hub.sendFrame(memberIds(db, conv.id), type, data);

  router.authed("GET", "/api/conversations/:conv/messages", ({ params, userId, url }) => {
    const conv = requireMember(db, params.conv, userId);
    const afterId = parseAfterId(url.searchParams.get("after_id"));
    return { status: 200, body: { messages: listMessages(db, conv.id, afterId).map(messageView) } };
  });

  router.authedWrite("POST", "/api/conversations/:conv/messages", ({ params, userId }, body) => {
    // Membership, blocks and the client id are checked with the whole message in hand, in the
    // transaction that stores it: a member removed while the body was arriving posts nothing,
    // and two copies racing in cannot both insert.
    const conv = requireMember(db, params.conv, userId);
    const earlier = earlierSend(db, conv, userId, readClientMsgId(body));
    if (earlier !== undefined) return { status: 200, body: messageView(earlier) };
    refuseIfBlocked(db, conv, userId);
    const row = insertMessage(db, readNewMessage(db, conv, userId, body));
    markRead(db, conv.id, userId); // a sender has read what came before
    const message = messageView(row);
    tellMembers(conv, "message_new", { conversation_id: message.conversation_id, message });
    return { status: 201, body: message };
  });

  router.authedWrite("PATCH", "/api/conversations/:conv/messages/:msg", ({ params, userId }, body) => {
    const conv = requireMember(db, params.conv, userId);
    const row = requireMessage(db, conv, params.msg);
    const content = requireString(body, "content");
    checkEdit(row, userId);
    if (content.trim() === "") throw badRequest("message is empty");
    editMessage(db, row.id, content);
    const message = messageView(findMessage(db, conv.id, row.id) as MessageRow);
    tellMembers(conv, "message_edited", { conversation_id: message.conversation_id, message });
    return { status: 200, body: message };
  });

  router.authed("POST", "/api/conversations/:conv/messages/:msg/recall", ({ params, userId }) => {
    const conv = requireMember(db, params.conv, userId);
    const row = requireMessage(db, conv, params.msg);
    checkRecall(row, userId, Date.now());
    if (row.recalled_at !== null) return { status: 200, body: messageView(row) };
    recallMessage(db, row.id);
    const message = messageView(findMessage(db, conv.id, row.id) as MessageRow);
    tellMembers(conv, "message_recalled", {
      conversation_id: message.conversation_id,
      message_id: message.id,
    });
    return { status: 200, body: message };
  });

  router.authed("POST", "/api/conversations/:conv/messages/:msg/burn", ({ params, userId }) => {
    const conv = requireMember(db, params.conv, userId);
    const row = requireMessage(db, conv, params.msg);
    checkBurn(row, userId);
    if (row.burned_at !== null) return { status: 200, body: messageView(row) };
    burnMessage(db, row.id);
    const message = messageView(findMessage(db, conv.id, row.id) as MessageRow);
    tellMembers(conv, "message_burned", {
      conversation_id: message.conversation_id,
      message_id: message.id,
    });
    return { status: 200, body: message };
  });

  router.authed("POST", "/api/conversations/:conv/typing", ({ params, userId }) => {
    const conv = requireMember(db, params.conv, userId);
    refuseIfBlocked(db, conv, userId);
    markRead(db, conv.id, userId); // typing into a chat means it is open
    const others = memberIds(db, conv.id).filter((id) => id !== userId);
    hub.sendFrame(others, "typing", { conversation_id: String(conv.id), user_id: String(userId) });
    return { status: 200, body: { ok: true } };
  });
}
