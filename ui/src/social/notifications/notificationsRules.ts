// Pure rules of the notification area: how an item reads, the counts after a read, which
// addresses may be opened and the Me tab's badge.
import { dateTime } from "../../base/time";
import { badgeText } from "../../widgets/badge";
import type { Notification } from "./notificationsApi";

type Texts = (key: "notif.adTag" | "notif.tapToOpen") => string;

export const isAd = (n: Pick<Notification, "kind">) => n.kind === "ad";

export function shownTitle(n: Pick<Notification, "kind" | "title">, translate: Texts): string {
  if (n.title) return n.title;
  return isAd(n) ? translate("notif.adTag") : "Vorn";
}

// Only web addresses: a notification or a notice must not start other schemes (scripts, files,
// programs registered for a scheme).
export function isWebAddress(url: string): boolean {
  return /^https?:\/\/[^\s]+$/i.test(url.trim());
}

// The time, then the hint only for an address a tap will really open.
export function timeLine(n: Pick<Notification, "created_at" | "target_url">, translate: Texts): string {
  const parts = [dateTime(n.created_at)];
  if (isWebAddress(n.target_url)) parts.push(translate("notif.tapToOpen"));
  return parts.filter((p) => p !== "").join(" · ");
}

export function markedRead(list: Notification[], id: number): Notification[] {
  return list.map((n) => (n.id === id && !n.read ? { ...n, read: true } : n));
}

// What stays unread once this one is read.
export function unreadAfterRead(list: Notification[], id: number): number {
  return list.filter((n) => !n.read && n.id !== id).length;
}

export const anyUnread = (list: Notification[]) => list.some((n) => !n.read);

// The Me tab's row shows no badge at 0.
export function rowBadge(unread: number): string | null {
  return unread > 0 ? badgeText(unread) : null;
}
