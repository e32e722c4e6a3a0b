// The notification area's service operations: the user's list with its unread count, and marking
// read. Authenticated requests: a missing token or a 401 ends the session.
import { authed, authedRequest, list, seg, type Json } from "../../shell/api";
import { t } from "../../shell/i18n";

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

export async function fetchNotifications(): Promise<{ notifications: Notification[]; unread: number }> {
  const b = await authed("/api/notifications", t("ui.loadFail"));
  return { notifications: list(b.notifications).map(readNotification), unread: typeof b.unread === "number" ? b.unread : 0 };
}

// Only a request that does not get through fails; the service's answer is not read.
export const markNotifRead = async (id: number) => {
  await authedRequest(`/api/notifications/${seg(String(id))}/read`, { method: "POST" });
};
export const markAllNotifsRead = async () => {
  await authedRequest("/api/notifications/read-all", { method: "POST" });
};
