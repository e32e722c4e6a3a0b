// Notifications for one user or for everyone, and who has read which.
import { DomainError } from "./errors";
import { parseId } from "./ids";
import type { DB } from "./db";
import { nowIso } from "./time";

export interface NewNotification {
  /** null: for everyone. */
  userId: number | null;
  kind: string;
  title: string;
  text: string;
  imageUrl: string | null;
  targetUrl: string | null;
}

interface NotificationRow {
  id: number;
  kind: string;
  title: string;
  text: string;
  image_url: string | null;
  target_url: string | null;
  created_at: string;
  read: number;
}

/** Everything addressed to everyone or to this user, each with the user's own read mark. */
const VISIBLE = `
  SELECT n.*, EXISTS (SELECT 1 FROM notification_reads r
                       WHERE r.notification_id = n.id AND r.user_id = @user) AS read
    FROM notifications n
   WHERE (n.user_id IS NULL OR n.user_id = @user)`;

export function publishNotification(db: DB, n: NewNotification): number {
  const result = db
    .prepare(
      `INSERT INTO notifications (user_id, kind, title, text, image_url, target_url, created_at)
       VALUES (?, ?, ?, ?, ?, ?, ?)`,
    )
    .run(n.userId, n.kind, n.title, n.text, n.imageUrl, n.targetUrl, nowIso());
  return Number(result.lastInsertRowid);
}

/** Optional addresses are left out rather than sent empty. */
function notificationView(row: NotificationRow) {
  return {
    id: row.id,
    kind: row.kind,
    title: row.title,
    text: row.text,
    ...(row.image_url !== null ? { image_url: row.image_url } : {}),
    ...(row.target_url !== null ? { target_url: row.target_url } : {}),
    read: row.read === 1,
    created_at: row.created_at,
  };
}

export function listNotifications(db: DB, userId: number) {
  const rows = db.prepare(`${VISIBLE} ORDER BY n.id DESC`).all({ user: userId }) as NotificationRow[];
  return {
    notifications: rows.map(notificationView),
    unread: rows.filter((r) => r.read !== 1).length,
  };
}

export function unreadCount(db: DB, userId: number): number {
  return listNotifications(db, userId).unread;
}

export function markNotificationRead(db: DB, userId: number, idText: string): void {
  const id = parseId(idText);
  const row =
    id === null ? undefined : db.prepare(`${VISIBLE} AND n.id = @id`).get({ user: userId, id });
  if (!row) throw new DomainError("not_found", "notification not found");
  db.prepare("INSERT OR IGNORE INTO notification_reads (notification_id, user_id) VALUES (?, ?)").run(id, userId);
}

export function markAllNotificationsRead(db: DB, userId: number): void {
  db.prepare(
    `INSERT OR IGNORE INTO notification_reads (notification_id, user_id)
     SELECT n.id, @user FROM notifications n WHERE n.user_id IS NULL OR n.user_id = @user`,
  ).run({ user: userId });
}
