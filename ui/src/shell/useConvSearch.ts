import { useEffect, useState } from "react";
import { host, type MessageHit } from "../bridge";

export const SEARCH_DELAY_MS = 300;

// Message hits for the search text: cleared at once when it is blank, else asked 300 ms after
// the last change. An earlier answer still on its way replaces the hits when it lands.
export function useConvSearch(text: string): MessageHit[] {
  const [hits, setHits] = useState<MessageHit[]>([]);
  const q = text.trim();
  useEffect(() => {
    if (!q) {
      setHits([]);
      return;
    }
    const timer = setTimeout(() => {
      host.searchMessages(q).then(setHits, () => {});
    }, SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [q]);
  return hits;
}
