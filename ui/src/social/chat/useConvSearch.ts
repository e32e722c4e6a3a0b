import { useEffect, useState } from "react";
import { host, type MessageHit } from "../../host/bridge";

export const SEARCH_DELAY_MS = 300;

// Message hits for the search text: cleared at once when it is blank, else asked 300 ms after
// the last change. Only the answer for the text as it stands is shown: an earlier one still on
// its way is dropped when it lands.
export function useConvSearch(text: string): MessageHit[] {
  const [hits, setHits] = useState<MessageHit[]>([]);
  const q = text.trim();
  useEffect(() => {
    if (!q) {
      setHits([]);
      return;
    }
    let current = true;
    const timer = setTimeout(() => {
      host.searchMessages(q).then((h) => current && setHits(h), () => {});
    }, SEARCH_DELAY_MS);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [q]);
  return hits;
}
