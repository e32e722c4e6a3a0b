// Pure rules of the polls area: the tallies a card shows, the choice a tap sends, and the options
// a sheet's text gives.
import type { Poll } from "./pollsApi";

export interface OptionTally {
  index: number;
  text: string;
  count: number;
  percent: number;
  chosen: boolean;
}

// Percentages of all votes (not voters), rounded half up; a missing count is 0.
export function tallies(p: Poll): OptionTally[] {
  const counts = p.options.map((_, i) => p.counts[String(i)] ?? 0);
  const total = counts.reduce((a, b) => a + b, 0);
  return p.options.map((text, i) => ({
    index: i,
    text,
    count: counts[i],
    percent: total > 0 ? Math.floor((counts[i] * 100) / total + 0.5) : 0,
    chosen: p.my_votes.includes(i),
  }));
}

// The whole new choice a tap on option i sends, or null when it would send nothing.
export function nextChoice(p: Pick<Poll, "multiple" | "my_votes">, i: number): number[] | null {
  if (!p.multiple) return [i];
  const next = p.my_votes.includes(i) ? p.my_votes.filter((v) => v !== i) : [...p.my_votes, i];
  return next.length ? next : null;
}

export function pollOptions(text: string): string[] {
  return text
    .split("\n")
    .map((l) => l.trim())
    .filter((l) => l !== "");
}

export const QUESTION_MAX = 100;
export const OPTIONS_MAX = 600;

// The poll a `poll_updated` payload names, or null.
export function pollOfFrame(payload: unknown): number | null {
  const p = payload && typeof payload === "object" ? (payload as Record<string, unknown>) : {};
  const id = typeof p.poll_id === "number" ? p.poll_id : typeof p.poll_id === "string" && p.poll_id.trim() !== "" ? Number(p.poll_id) : NaN;
  return Number.isFinite(id) ? id : null;
}
