import { useSyncExternalStore } from "react";

// Below this width the chats screen shows the list or the open chat, not both side by side.
export const NARROW_PX = 760;
const QUERY = `(max-width: ${NARROW_PX - 0.02}px)`;

function subscribe(listener: () => void): () => void {
  if (typeof window === "undefined" || !window.matchMedia) return () => {};
  const list = window.matchMedia(QUERY);
  list.addEventListener("change", listener);
  return () => list.removeEventListener("change", listener);
}

function narrowNow(): boolean {
  return typeof window !== "undefined" && !!window.matchMedia && window.matchMedia(QUERY).matches;
}

export function useNarrow(): boolean {
  return useSyncExternalStore(subscribe, narrowNow, () => false);
}
