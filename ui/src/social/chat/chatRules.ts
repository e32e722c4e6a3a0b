// Rules of the chat view that do not need React: names, previews, file texts, the recall
// window, the typing throttle and the arguments each kind of message is sent with.
import type { Friend, LocalMessage, Member, SendOptions } from "../../host/bridge";
import { countLabel, t } from "../../base/i18n";
import { parseTime } from "../../base/time";

export const PAGE = 100;
export const JUMP_STEP = 200;
export const JUMP_TRIES = 7;
export const TYPING_SEND_MS = 2000;
export const TYPING_SHOW_MS = 3000;
export const RECALL_WINDOW_MS = 120_000;
export const MAX_FILE_BYTES = 20_971_520;
export const FILE_ACCEPT = ".pdf,.doc,.docx,.xls,.xlsx,.ppt,.pptx,.txt,.zip,.7z,.csv";

export const EMOJI: readonly string[] = (
  "😀 😄 😁 😆 😊 🙂 😉 😍 🥰 😘 😜 🤪 🤔 😴 😂 🤣 😅 😔 😢 😭 😤 😡 🥺 😱 🤗 🤩 🥳 😎 🤓 🙄 😷 🤒 " +
  "👍 👎 👏 🙏 💪 👌 ✌️ 🤝 ❤️ 💔 💯 🔥 ⭐ 🎉 🎊 🎂 🌹 🌸 🍀 🌈 ☀️ 🌙 ⚡ 🐶 🐱 🐷 🐰 🍵 ☕ 🍺 🍎 🍉 " +
  "🍓 🍚 🍜 ⚽ 🏀 🎮 🚗 ✈️ 🏠 📞 📷 💰 🎁"
).split(" ");

export interface ChatPeople {
  selfId: string;
  isGroup: boolean;
  convName: string | null;
  members: Member[];
  friends: Friend[];
}

export function memberName(members: Member[], userId: string): string | null {
  const m = members.find((x) => x.user_id === userId);
  if (!m) return null;
  return m.nickname || m.username || null;
}

export function shownMemberName(members: Member[], userId: string): string {
  return memberName(members, userId) ?? t("chat.member");
}

export function senderName(p: ChatPeople, senderId: string): string {
  if (senderId === p.selfId) return t("chat.you");
  if (p.isGroup) return shownMemberName(p.members, senderId);
  return p.convName || t("chat.peer");
}

export function memberAvatar(p: ChatPeople, userId: string): string | null {
  const m = p.members.find((x) => x.user_id === userId);
  if (m?.avatar_url) return m.avatar_url;
  return p.friends.find((f) => f.user_id === userId)?.avatar_url || null;
}

export interface LocationContent {
  label?: unknown;
  lat?: unknown;
  lng?: unknown;
}

export function parseLocation(content: string): LocationContent | null {
  try {
    const v: unknown = JSON.parse(content);
    return v && typeof v === "object" && !Array.isArray(v) ? (v as LocationContent) : null;
  } catch {
    return null;
  }
}

const coord = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);

export function locationPoint(loc: LocationContent | null): { lat: number; lng: number } | null {
  const lat = coord(loc?.lat);
  const lng = coord(loc?.lng);
  return lat === null || lng === null ? null : { lat, lng };
}

// One line standing for a message in quotes, the reply bar and search hits.
export function messagePreview(m: Pick<LocalMessage, "type" | "content">): string {
  switch (m.type) {
    case "file":
      return "📄 " + m.content;
    case "location": {
      const loc = parseLocation(m.content);
      if (!loc) return "📍";
      return "📍 " + (typeof loc.label === "string" ? loc.label : "");
    }
    case "chain":
      return "📜 " + m.content;
    case "image":
      return t("chat.imageTag");
    case "voice":
      return `${t("chat.voiceTag")} ${m.content}″`;
    default:
      return m.content;
  }
}

// The upload extension: the text after the last ".", the whole name without one, "bin" when empty.
export function fileExtension(name: string): string {
  const dot = name.lastIndexOf(".");
  const ext = dot < 0 ? name : name.slice(dot + 1);
  return (ext || "bin").toLowerCase().slice(0, 8);
}

export function fileSizeText(size: number): string {
  if (size > 1_048_576) return `${(size / 1_048_576).toFixed(1)}MB`;
  return `${Math.ceil(size / 1024)}KB`;
}

export function fileParts(content: string): { name: string; size: string } {
  const at = content.indexOf(" · ");
  return at < 0 ? { name: content, size: "" } : { name: content.slice(0, at), size: content.slice(at + 3) };
}

export function canRecall(m: LocalMessage, selfId: string, now: number = Date.now()): boolean {
  if (m.sender_id !== selfId || m.recalledAt) return false;
  const at = parseTime(m.created_at).getTime();
  return Number.isFinite(at) && now - at < RECALL_WINDOW_MS;
}

// At most one typing notice per 2 s, counted from the last one sent.
export function makeTypingThrottle(send: () => void, now: () => number = Date.now) {
  let last = -Infinity;
  return () => {
    const at = now();
    if (at - last <= TYPING_SEND_MS) return;
    last = at;
    send();
  };
}

export function shouldBurn(m: LocalMessage, selfId: string): boolean {
  return m.burnAfterReading && !m.burnedAt && m.id > 0 && m.sender_id !== selfId;
}

// Favorites keep a copy of the message as it was when saved.
export function favoriteSnapshot(m: LocalMessage): string {
  const snap: Record<string, unknown> = { type: m.type, content: m.content };
  if (m.mediaUrl) snap.mediaUrl = m.mediaUrl;
  snap.createdAt = m.created_at;
  return JSON.stringify(snap);
}

export function forwardArgs(m: LocalMessage): SendOptions {
  return { kind: m.type === "text" ? null : m.type, mediaUrl: m.mediaUrl ?? null };
}

export function chatTitle(name: string | null, isGroup: boolean, memberCount: number): string {
  const base = name || (isGroup ? t("common.group") : t("chat.title"));
  return isGroup ? countLabel(base, memberCount) : base;
}

export function voiceSeconds(startedAt: number, stoppedAt: number): number {
  return Math.round((stoppedAt - startedAt) / 1000);
}

// A text of one to three emoji and nothing else (spaces aside) is shown larger. Counted in
// graphemes, so a flag, a skin tone or a family joined by zero-width joiners is one emoji.
const EMOJI_GRAPHEME = /^(?:\p{Extended_Pictographic}|\p{Regional_Indicator}|[#*0-9]\uFE0F?\u20E3)/u;
export function emojiOnly(text: string): boolean {
  const compact = text.replace(/\s+/g, "");
  if (!compact || compact.length > 40) return false;
  const parts = [...new Intl.Segmenter(undefined, { granularity: "grapheme" }).segment(compact)].map((p) => p.segment);
  return parts.length <= 3 && parts.every((g) => EMOJI_GRAPHEME.test(g) && !/^[#*0-9]$/.test(g));
}

// Where a chat opens: its first unread message, found by counting others' messages back from the
// newest (own messages are never unread); null for the newest, also when the unread ones reach
// past the loaded page (the oldest loaded one is then the best there is).
export function firstUnreadId(messages: Pick<LocalMessage, "id" | "sender_id">[], unread: number, selfId: string): number | null {
  if (unread <= 0) return null;
  let left = unread;
  for (let i = messages.length - 1; i >= 0; i--) {
    if (messages[i].sender_id === selfId) continue;
    if (--left === 0) return messages[i].id;
  }
  return messages.length ? messages[0].id : null;
}
