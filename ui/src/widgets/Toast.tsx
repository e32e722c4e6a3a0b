// Short successes ("saved", "sent", "copied") show as a line that fades by itself instead of a box
// that must be dismissed. One at a time: a new one replaces the one showing.
import { useEffect, useState, useSyncExternalStore } from "react";

export const TOAST_MS = 2500;

let current: { text: string; id: number } | null = null;
let nextId = 0;
const listeners = new Set<() => void>();

const watchers = new Set<(text: string) => void>();

export function showToast(text: string): void {
  current = { text, id: nextId++ };
  listeners.forEach((l) => l());
  watchers.forEach((w) => w(text));
}

// Hears every toast as it is shown.
export function onToast(watcher: (text: string) => void): () => void {
  watchers.add(watcher);
  return () => watchers.delete(watcher);
}

function subscribe(l: () => void): () => void {
  listeners.add(l);
  return () => listeners.delete(l);
}

export function Toasts() {
  const shown = useSyncExternalStore(subscribe, () => current);
  const [gone, setGone] = useState<number | null>(null);
  useEffect(() => {
    if (!shown) return;
    const timer = setTimeout(() => setGone(shown.id), TOAST_MS);
    return () => clearTimeout(timer);
  }, [shown]);
  const visible = shown !== null && gone !== shown.id;
  // The live region stays in the page so a screen reader hears each new text.
  return (
    <div className="toast-region" role="status" aria-live="polite">
      {visible && (
        <div key={shown.id} className="toast info-toast">
          {shown.text}
        </div>
      )}
    </div>
  );
}
