// The moment being written, kept for the page's life per signed-in user: leaving the moments tab
// drops the feed's state but not the draft, and pictures that finish uploading after the tab was
// left still land in it.
import { useCallback, useSyncExternalStore } from "react";

export interface Draft {
  text: string;
  images: string[];
}

const EMPTY: Draft = { text: "", images: [] };
const drafts = new Map<string, Draft>();
const listeners = new Set<() => void>();

export function draftOf(userId: string): Draft {
  return drafts.get(userId) ?? EMPTY;
}

export function updateDraft(userId: string, change: (d: Draft) => Draft): void {
  const next = change(draftOf(userId));
  if (next.text === "" && next.images.length === 0) drafts.delete(userId);
  else drafts.set(userId, next);
  listeners.forEach((l) => l());
}

function listen(l: () => void) {
  listeners.add(l);
  return () => void listeners.delete(l);
}

export function useDraft(userId: string): [Draft, (change: (d: Draft) => Draft) => void] {
  const draft = useSyncExternalStore(listen, () => draftOf(userId));
  const update = useCallback((change: (d: Draft) => Draft) => updateDraft(userId, change), [userId]);
  return [draft, update];
}
