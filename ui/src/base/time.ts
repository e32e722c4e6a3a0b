// Date and time formats shared by the screens; all in the local time zone.
import { t, tList } from "./i18n";

const pad = (n: number) => String(n).padStart(2, "0");

function sameDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

function yesterdayOf(now: Date): Date {
  return new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1);
}

// Service times without a zone are UTC ("2026-01-02 10:00:00" as SQLite writes them).
export function parseTime(text: string): Date {
  let s = text.trim();
  if (/^\d{4}-\d{2}-\d{2} \d/.test(s)) s = s.replace(" ", "T");
  if (/^\d{4}-\d{2}-\d{2}T[\d:.]+$/.test(s)) s += "Z";
  return new Date(s);
}

export function clockTime(ts: string): string {
  const d = parseTime(ts);
  return `${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

// "2026-03-04 05:06"; empty for a time that does not read.
export function dateTime(ts: string): string {
  const d = parseTime(ts);
  if (Number.isNaN(d.getTime())) return "";
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

export function listTime(ts: string | null | undefined, now: Date = new Date()): string {
  if (!ts) return "";
  const d = parseTime(ts);
  if (Number.isNaN(d.getTime())) return "";
  if (sameDay(d, now)) return `${pad(d.getHours())}:${pad(d.getMinutes())}`;
  if (sameDay(d, yesterdayOf(now))) return t("day.yesterday");
  if (now.getTime() - d.getTime() < 604_800_000) return tList("conv.weekdays")[d.getDay()] ?? "";
  return `${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

export function dayLabel(ts: string, now: Date = new Date()): string {
  const d = parseTime(ts);
  if (sameDay(d, now)) return t("day.today");
  if (sameDay(d, yesterdayOf(now))) return t("day.yesterday");
  const parts = { y: d.getFullYear(), m: d.getMonth() + 1, d: d.getDate(), mon: d.toLocaleString("en-US", { month: "short" }) };
  return d.getFullYear() === now.getFullYear() ? t("moments.date", parts) : t("moments.dateYear", parts);
}
