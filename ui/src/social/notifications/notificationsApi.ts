// The notification area's service operations: the user's list with its unread count, and marking
// read. Authenticated requests: a missing token or a 401 ends the session.
import { authed, list, seg, type Json } from "../../service/api";
import { t } from "../../base/i18n";

export interface Notification {
  id: number;
  // "ad" for an advertisement; every other kind shows as an announcement.
  kind: string;
  title: string;
  text: string;
  // A path on the service host or an absolute address; empty for none.
  image_url: string;
  // The web address a tap opens; empty for none.
  target_url: string;
  read: boolean;
  created_at: string;
}

const text = (v: unknown): string => (typeof v === "string" ? v : typeof v === "number" ? String(v) : "");

export function readNotification(j: Json): Notification {
  return {
    id: typeof j.id === "number" ? j.id : Number(j.id),
    kind: text(j.kind),
    title: text(j.title),
    text: text(j.text),
    image_url: text(j.image_url),
    target_url: text(j.target_url),
    read: j.read === true,
    created_at: text(j.created_at),
  };
}

export async function fetchNotifications(signal?: AbortSignal): Promise<{ notifications: Notification[]; unread: number }> {
  const b = await authed("/api/notifications", t("ui.loadFail"), { signal });
  return { notifications: list(b.notifications).map(readNotification), unread: typeof b.unread === "number" ? b.unread : 0 };
}

// A read mark counts only when the service took it: a refused one (404, 500) must not lower the
// badge for an item that comes back unread.
export const markNotifRead = async (id: number) => {
  await authed(`/api/notifications/${seg(String(id))}/read`, t("moments.opFail"), { method: "POST" });
};
export const markAllNotifsRead = async () => {
  await authed("/api/notifications/read-all", t("moments.opFail"), { method: "POST" });
};
