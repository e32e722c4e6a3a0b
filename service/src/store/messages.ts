// Messages: their kinds, pages, edits, recalls and burning after reading.
import type { DB } from "./db";
import { nowIso } from "./time";

export interface MessageRow {
  id: number;
  conv_id: number;
  sender_id: number;
  type: string;
  content: string;
  media_url: string | null;
  reply_to_message_id: number | null;
  burn_after_reading: number;
  created_at: string;
  edited_at: string | null;
  recalled_at: string | null;
  burned_at: string | null;
  client_msg_id: string | null;
}

/** Message kinds the clients render; anything else is refused on send. */
export const MESSAGE_TYPES = new Set([
  "text",
  "image",
  "voice",
  "video",
  "file",
  "location",
  "chain",
  "chain_item",
  "poll",
]);

/** Kinds only the service itself posts (a poll's message comes with the poll). */
export const SERVICE_ONLY_TYPES = new Set(["poll"]);

export const RECALL_WINDOW_MS = 2 * 60 * 1000;

/** Most messages one read answers; an incremental reader simply asks again. */
export const MESSAGE_PAGE = 500;

/** Whether the text and media of a message may still be handed out. */
function isWithdrawn(row: MessageRow): boolean {
  return row.recalled_at !== null || row.burned_at !== null;
}

export function messageView(row: MessageRow) {
  const withdrawn = isWithdrawn(row);
  return {
    id: row.id,
    conversation_id: String(row.conv_id),
    sender_id: String(row.sender_id),
    type: row.type,
    // A recalled or burnt message keeps its place in the history, not its text.
    content: withdrawn ? "" : row.content,
    media_url: withdrawn ? null : row.media_url,
    reply_to_message_id: row.reply_to_message_id,
    burn_after_reading: row.burn_after_reading === 1,
    created_at: row.created_at,
    edited_at: row.edited_at,
    recalled_at: row.recalled_at,
    burned_at: row.burned_at,
  };
}

function previewText(row: MessageRow): string {
  if (row.recalled_at !== null) return "[recalled]";
  if (row.burned_at !== null) return "[burned]";
  // The secret of a burn-after-reading message is not shown in chat lists.
  if (row.burn_after_reading === 1) return "[burn after reading]";
  // A poll message's content is its poll's id, which means nothing in a chat list.
  if (row.type === "poll") return "[poll]";
  return row.content;
}

export function lastMessagePreview(row: MessageRow) {
  return {
    id: row.id,
    sender_id: String(row.sender_id),
    type: row.type,
    content: previewText(row),
    created_at: row.created_at,
  };
}

/**
 * Without `afterId` the newest page, else the oldest page above it; both in
 * ascending id order.
 */
export function listMessages(db: DB, convId: number, afterId: number | null): MessageRow[] {
  if (afterId === null) {
    const newest = db
      .prepare("SELECT * FROM messages WHERE conv_id = ? ORDER BY id DESC LIMIT ?")
      .all(convId, MESSAGE_PAGE) as MessageRow[];
    return newest.reverse();
  }
  return db
    .prepare("SELECT * FROM messages WHERE conv_id = ? AND id > ? ORDER BY id ASC LIMIT ?")
    .all(convId, afterId, MESSAGE_PAGE) as MessageRow[];
}

export function findMessage(db: DB, convId: number, id: number): MessageRow | undefined {
  return db.prepare("SELECT * FROM messages WHERE id = ? AND conv_id = ?").get(id, convId) as
    | MessageRow
    | undefined;
}

export interface NewMessage {
  convId: number;
  senderId: number;
  type: string;
  content: string;
  mediaUrl: string | null;
  replyTo: number | null;
  burnAfterReading: boolean;
  createdAt?: string;
  /** The sender's own id for the message; one message per sender and id. */
  clientMsgId?: string | null;
}

export function insertMessage(db: DB, m: NewMessage): MessageRow {
  const result = db
    .prepare(
      `INSERT INTO messages (conv_id, sender_id, type, content, media_url,
                             reply_to_message_id, burn_after_reading, created_at, client_msg_id)
       VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)`,
    )
    .run(
      m.convId,
      m.senderId,
      m.type,
      m.content,
      m.mediaUrl,
      m.replyTo,
      m.burnAfterReading ? 1 : 0,
      m.createdAt ?? nowIso(),
      m.clientMsgId ?? null,
    );
  return findMessage(db, m.convId, Number(result.lastInsertRowid)) as MessageRow;
}

/** The message a sender already stored under their own id for it, if any. */
export function findByClientId(db: DB, senderId: number, clientMsgId: string): MessageRow | undefined {
  return db
    .prepare("SELECT * FROM messages WHERE sender_id = ? AND client_msg_id = ?")
    .get(senderId, clientMsgId) as MessageRow | undefined;
}

export function editMessage(db: DB, id: number, content: string, at = nowIso()): void {
  db.prepare("UPDATE messages SET content = ?, edited_at = ? WHERE id = ?").run(content, at, id);
}

export function recallMessage(db: DB, id: number, at = nowIso()): void {
  db.prepare("UPDATE messages SET recalled_at = ? WHERE id = ? AND recalled_at IS NULL").run(
    at,
    id,
  );
}

/** Burning drops the text and media for good, not only from answers. */
export function burnMessage(db: DB, id: number, at = nowIso()): void {
  db.prepare(
    "UPDATE messages SET burned_at = ?, content = '', media_url = NULL WHERE id = ? AND burned_at IS NULL",
  ).run(at, id);
}
