export type Screen = "chats" | "contacts" | "moments" | "nearby" | "favorites" | "me";

// Mobile user agents get the column layout with the bottom tab bar; fixed when the script loads.
export const isMobile: boolean = typeof navigator !== "undefined" && /Android|iPhone|iPad|IPod/i.test(navigator.userAgent);

export const SCREEN_TITLE: Record<Screen, string> = {
  chats: "tab.chats",
  contacts: "contacts.title",
  moments: "moments.title",
  nearby: "nearby.title",
  favorites: "me.favorites",
  me: "me.title",
};
