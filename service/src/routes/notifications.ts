// The notification list and its read marks.
import type { Deps } from "../deps";
import type { Router } from "../http/router";
import {
  listNotifications,
  markAllNotificationsRead,
  markNotificationRead,
  unreadCount,
} from "../store/notifications";

export function registerNotificationRoutes(router: Router, deps: Deps): void {
  const { db } = deps;

  router.authed("GET", "/api/notifications", ({ userId }) => ({
    status: 200,
    body: listNotifications(db, userId),
  }));

  router.authed("POST", "/api/notifications/read-all", ({ userId }) => {
    markAllNotificationsRead(db, userId);
    return { status: 200, body: { ok: true, unread: 0 } };
  });

  router.authed("POST", "/api/notifications/:id/read", ({ params, userId }) => {
    markNotificationRead(db, userId, params.id);
    return { status: 200, body: { ok: true, unread: unreadCount(db, userId) } };
  });
}
