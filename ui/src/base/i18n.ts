// Language choice and translation. Texts are plain data, each owner's in its own file (the shared
// ones in texts.ts, each area's beside its screens); the app adds the areas' at start. A missing
// text falls back to the Chinese table.
import { sharedTexts } from "./texts";
import type { Lang, Table, TextPair, TKey } from "./textTypes";

export type { KeysOf, Lang, Table, TextPair, TKey } from "./textTypes";

export const tables: Record<Lang, Table> = { "zh-CN": {}, "en-US": {} };
const added = new Set<TextPair>();

// Adds one owner's texts to the tables. Owners may share a section but never a key: a key given
// twice would make one of them show the other's text.
export function addTexts(pair: TextPair): void {
  if (added.has(pair)) return;
  for (const lang of ["zh-CN", "en-US"] as const) {
    for (const [section, members] of Object.entries(pair[lang])) {
      const into = (tables[lang][section] ??= {});
      for (const [member, text] of Object.entries(members)) {
        if (member in into) throw new Error(`text ${section}.${member} given twice`);
        into[member] = text;
      }
    }
  }
  added.add(pair);
}
addTexts(sharedTexts);

export const LANG_KEY = "vorn_lang";
export const FALLBACK_LANG: Lang = "zh-CN";
export type LangChoice = Lang | "system";

export function systemLang(tag: string | undefined): Lang {
  return (tag ?? "").toLowerCase().startsWith("zh") ? "zh-CN" : "en-US";
}

export function storedChoice(storage: Pick<Storage, "getItem">): LangChoice {
  const v = storage.getItem(LANG_KEY);
  return v === "zh-CN" || v === "en-US" ? v : "system";
}

export function resolveLang(choice: LangChoice, tag: string | undefined): Lang {
  return choice === "system" ? systemLang(tag) : choice;
}

function lookup(table: Table, key: string): unknown {
  const dot = key.indexOf(".");
  if (dot < 0) return undefined;
  const section = table[key.slice(0, dot)];
  return section ? section[key.slice(dot + 1)] : undefined;
}

// Fills "{{name}}" placeholders; values go in as plain text.
export function fill(text: string, values?: Record<string, string | number>): string {
  if (!values) return text;
  return text.replace(/\{\{(\w+)\}\}/g, (whole, name: string) => (name in values ? String(values[name]) : whole));
}

export function translate(lang: Lang, key: string, values?: Record<string, string | number>): string {
  const text = lookup(tables[lang], key) ?? lookup(tables[FALLBACK_LANG], key);
  if (typeof text !== "string") return key;
  return fill(text, values);
}

export function translateList(lang: Lang, key: string): string[] {
  const list = lookup(tables[lang], key) ?? lookup(tables[FALLBACK_LANG], key);
  return Array.isArray(list) ? (list as string[]) : [];
}

let choice: LangChoice = typeof localStorage === "undefined" ? "system" : storedChoice(localStorage);
let current: Lang = resolveLang(choice, typeof navigator === "undefined" ? "" : navigator.language);
const listeners = new Set<() => void>();

// The document's language lets the web view pick fitting fonts for Chinese or Latin text.
function markDocument(): void {
  if (typeof document !== "undefined") document.documentElement.lang = current;
}
markDocument();

export function currentLang(): Lang {
  return current;
}

export function languageChoice(): LangChoice {
  return choice;
}

// "system" forgets the stored choice; the whole UI re-renders in the new language at once.
export function setLanguage(next: LangChoice): void {
  try {
    if (next === "system") localStorage.removeItem(LANG_KEY);
    else localStorage.setItem(LANG_KEY, next);
  } catch {
    // Storage may be unavailable; the choice still holds for this page.
  }
  choice = next;
  current = resolveLang(next, navigator.language);
  markDocument();
  listeners.forEach((l) => l());
}

export function subscribeLang(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function t(key: TKey, values?: Record<string, string | number>): string {
  return translate(current, key, values);
}

export function tList(key: TKey): string[] {
  return translateList(current, key);
}

// "Label（3）" in Chinese with its full-width brackets, "Label (3)" in English.
export function countLabel(label: string, count: number | string, lang: Lang = current): string {
  return lang === "zh-CN" ? `${label}（${count}）` : `${label} (${count})`;
}

// "（you）" in Chinese, " (you)" in English.
export function bracketed(text: string, lang: Lang = current): string {
  return lang === "zh-CN" ? `（${text}）` : ` (${text})`;
}
