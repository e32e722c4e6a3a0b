// Rules of the assistant that need no React: failure texts, the transcript and seeds the chat
// actions prepare, the request the panel sends, and what the settings sheet shows per provider.
import type { AiMessage, LocalMessage } from "../host/bridge";
import { t, type TKey } from "../base/i18n";
import { AI_PROVIDERS, type AiProvider } from "./providers";

// What the host answers as the endpoint when nothing is stored; the sheet shows it as a hint.
export const OPENAI_DEFAULT_BASE = "https://api.openai.com/v1";

export const SUMMARY_MIN = 10;
export const SUMMARY_MAX = 200;
export const CONV_SUMMARY_COUNT = 200;
export const QUOTE_MAX_CHARS = 4000;
export const TEST_REPLY_CHARS = 80;
export const GROUP_NOTICE_KEY = "ai_group_notice_seen";

// ---- failures ------------------------------------------------------------------------------

// These codes carry no words of the provider, so a generic hint helps more than the code.
const WORDLESS = new Set(["no_key", "no_model", "empty_reply"]);

export function aiErrorText(e: unknown): string {
  if (typeof e === "string") return e.trim() ? e : t("ai.errGeneric");
  if (e && typeof e === "object") {
    const o = e as { code?: unknown; detail?: unknown; message?: unknown };
    if (typeof o.code === "string" && WORDLESS.has(o.code)) return t("ai.errGeneric");
    if (typeof o.detail === "string" && o.detail.trim()) return o.detail;
    if (typeof o.message === "string" && o.message.trim()) return o.message;
  }
  return t("ai.errGeneric");
}

// ---- the configuration as the host shows it ------------------------------------------------

export interface PublicAiConfig {
  provider: string;
  base_url: string;
  model: string;
  has_key: boolean;
}

export function readPublicConfig(raw: unknown): PublicAiConfig {
  const o = raw && typeof raw === "object" ? (raw as Record<string, unknown>) : {};
  const s = (v: unknown) => (typeof v === "string" ? v : "");
  return { provider: s(o.provider), base_url: s(o.base_url), model: s(o.model), has_key: o.has_key === true };
}

export function isConfigured(c: PublicAiConfig): boolean {
  return c.has_key && c.model.trim() !== "";
}

// ---- what the chat actions send ------------------------------------------------------------

export function summaryCount(unread: number): number {
  if (!Number.isFinite(unread)) return SUMMARY_MIN;
  return Math.min(SUMMARY_MAX, Math.max(SUMMARY_MIN, Math.floor(unread)));
}

// Cut by characters, not UTF-16 units, so an emoji at the edge is never split in half.
export function firstChars(text: string, max: number): string {
  const chars = Array.from(text);
  return chars.length <= max ? text : chars.slice(0, max).join("");
}

export function quoteText(content: string | null | undefined): string {
  return firstChars(content ?? "", QUOTE_MAX_CHARS);
}

function messageText(m: LocalMessage): string {
  switch (m.type) {
    case "image":
      return "[图片]";
    case "voice":
      return "[语音 " + m.content + "″]";
    case "file":
      return "[文件 " + m.content + "]";
    case "location":
      return "[位置]";
    case "poll":
      return "[投票]";
    default:
      return m.content ?? "";
  }
}

export function transcript(messages: readonly LocalMessage[], n: number, senderName: (m: LocalMessage) => string): string {
  return messages
    .slice(Math.max(0, messages.length - n))
    .filter((m) => !m.recalledAt && !m.burnedAt)
    .map((m) => senderName(m) + ": " + messageText(m))
    .join("\n");
}

export function seedFor(sysKey: TKey, body: string): AiMessage[] {
  return [{ role: "user", content: t(sysKey) + "\n\n" + body }];
}

export function buildRequest(system: string | undefined, messages: readonly AiMessage[], text: string): AiMessage[] {
  const out: AiMessage[] = [];
  if (system) out.push({ role: "system", content: system });
  for (const m of messages) if (m.content) out.push({ role: m.role, content: m.content });
  out.push({ role: "user", content: text });
  return out;
}

// Ties the host's events to one request; unique enough that an earlier request's events never
// match the current one.
export function newRequestToken(now: number = Date.now(), random: () => number = Math.random): string {
  let tail = "";
  for (let i = 0; i < 6; i++) tail += Math.floor(random() * 36).toString(36);
  return "ai" + now.toString(36) + tail;
}

// ---- the settings sheet --------------------------------------------------------------------

export const PROVIDER_GROUPS: readonly { group: AiProvider["group"]; label: TKey }[] = [
  { group: "cn", label: "ai.groupCN" },
  { group: "intl", label: "ai.groupINTL" },
  { group: "custom", label: "ai.groupCUSTOM" },
];

export function groupedProviders(): { group: AiProvider["group"]; label: TKey; providers: AiProvider[] }[] {
  return PROVIDER_GROUPS.map((g) => ({ ...g, providers: AI_PROVIDERS.filter((p) => p.group === g.group) }));
}

export function findProvider(id: string): AiProvider | undefined {
  return AI_PROVIDERS.find((p) => p.id === id);
}

export interface ProviderHints {
  keyPage: string | null;
  noList: boolean;
  aggregate: boolean;
  mainland: boolean;
}

// An id outside the table may be anywhere, so it gets the reachability warning too.
export function providerHints(id: string): ProviderHints {
  const p = findProvider(id);
  return {
    keyPage: p?.consoleUrl ?? null,
    noList: p?.note === "noList",
    aggregate: p?.note === "aggregate",
    mainland: !p || (p.group !== "cn" && p.group !== "custom"),
  };
}

export function endpointAfterChoice(id: string, current: string): string {
  const p = findProvider(id);
  return p ? p.base : current;
}
