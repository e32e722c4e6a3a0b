// Pure rules of the Me tab and the favorites screen: the cache size, the build line, how a saved
// snapshot reads and what of it is copied.
import type { Favorite, LocalMessage } from "../../host/bridge";
import { BUILD } from "../../service/api";
import { fileParts, locationPoint, messagePreview, parseLocation } from "../chat/chatRules";
import { countLabel } from "../../base/i18n";
import { parseTime } from "../../base/time";

export const APP_VERSION = "1.4.0";
export const buildLine = (): string => countLabel(`Vorn v${APP_VERSION}`, BUILD);

// Bytes as megabytes with one decimal: 1,572,864 bytes read "1.5 MB".
export function cacheSizeText(bytes: number): string {
  const n = Number.isFinite(bytes) && bytes > 0 ? bytes : 0;
  return `${(n / 1024 / 1024).toFixed(1)} MB`;
}
export const CLEARED_SIZE = "0 MB";

export interface Snapshot {
  type: string;
  content: string;
  mediaUrl: string | null;
  createdAt: string;
}

const text = (v: unknown): string => (typeof v === "string" ? v : typeof v === "number" ? String(v) : "");

// A saved message as it was; a snapshot that is not a JSON object is a text item holding it whole.
export function readSnapshot(raw: string): Snapshot {
  let v: unknown;
  try {
    v = JSON.parse(raw);
  } catch {
    v = null;
  }
  if (!v || typeof v !== "object" || Array.isArray(v)) return { type: "text", content: raw, mediaUrl: null, createdAt: "" };
  const o = v as Record<string, unknown>;
  const media = text(o.mediaUrl);
  return { type: text(o.type) || "text", content: text(o.content), mediaUrl: media === "" ? null : media, createdAt: text(o.createdAt) };
}

export interface FavoriteRow {
  id: number;
  item_type: string;
  item_id: number;
  conv_id: string | null;
  snapshot: Snapshot;
  sender_name: string;
  created_at: string;
}

export function readFavorite(f: Favorite): FavoriteRow {
  const conv = text(f.conv_id);
  return {
    id: Number(f.id),
    item_type: text(f.item_type),
    item_id: Number(f.item_id),
    conv_id: conv === "" ? null : conv,
    snapshot: readSnapshot(text(f.snapshot)),
    sender_name: text(f.sender_name),
    created_at: text(f.created_at),
  };
}

// The chat draws a message from its stored record; a snapshot becomes one (never pending, never
// recalled or burnt: it is a copy).
export function snapshotMessage(f: FavoriteRow): LocalMessage {
  return {
    id: f.item_id,
    conversation_id: f.conv_id ?? "",
    sender_id: "",
    type: f.snapshot.type,
    content: f.snapshot.content,
    created_at: f.snapshot.createdAt,
    mediaUrl: f.snapshot.mediaUrl,
    replyTo: null,
    recalledAt: null,
    editedAt: null,
    burnAfterReading: false,
    burnedAt: null,
  };
}

type FavTexts = (key: "fav.fromMoments" | "fav.fromChat" | "fav.unknown") => string;

export const sourceLabel = (itemType: string, translate: FavTexts) => translate(itemType === "moment" ? "fav.fromMoments" : "fav.fromChat");
export const senderLabel = (name: string, translate: FavTexts) => name || translate("fav.unknown");

// The saved day as a local date, "2026-03-04"; empty when the time does not read.
export function savedDate(ts: string): string {
  const d = parseTime(ts);
  if (Number.isNaN(d.getTime())) return "";
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

// What "copy" puts on the clipboard: the words of a text, the address of a picture, recording
// or file, the place of a location; otherwise the one-line preview the chat uses.
export function copyTextOf(s: Snapshot, mediaAddress: (path: string) => string): string {
  if (s.mediaUrl && (s.type === "image" || s.type === "voice" || s.type === "file")) return mediaAddress(s.mediaUrl);
  if (s.type === "location") {
    const loc = parseLocation(s.content);
    const point = locationPoint(loc);
    const label = typeof loc?.label === "string" ? loc.label : "";
    return [label, point ? `${point.lat.toFixed(5)}, ${point.lng.toFixed(5)}` : ""].filter(Boolean).join(" ");
  }
  if (s.type === "file") return fileParts(s.content).name;
  if (s.type === "text" || s.type === "chain") return s.content;
  return messagePreview(s);
}
