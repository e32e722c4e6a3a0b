// Searching the conversation and jumping to a hit: the window grows until the hit is drawn (a few
// tries at most), then the hit is centred and glows for a moment.
import { useCallback, useRef, useState, type RefObject } from "react";
import { host, type LocalMessage, type MessageHit } from "../../host/bridge";
import { JUMP_STEP, JUMP_TRIES } from "./chatRules";
import type { SearchKind } from "./ChatLayers";
import { centreMessage } from "./useChatScroll";

const HIGHLIGHT_MS = 2000;
const JUMP_FIRST_MS = 80;
const JUMP_RETRY_MS = 120;

export interface SearchJumpArgs {
  convId: string;
  listRef: RefObject<HTMLDivElement | null>;
  messages: LocalMessage[];
  setLimit: (f: (n: number) => number) => void;
  later: (fn: () => void, ms: number) => void;
}

export interface SearchJump {
  searchOpen: boolean;
  setSearchOpen: (open: boolean) => void;
  highlighted: number | null;
  jumpTarget: RefObject<number | null>;
  jumpTo: (hit: Pick<MessageHit, "id">) => void;
  search: (q: string, kind: SearchKind) => Promise<MessageHit[]>;
}

export function useSearchJump({ convId, listRef, messages, setLimit, later }: SearchJumpArgs): SearchJump {
  const [searchOpen, setSearchOpen] = useState(false);
  const [highlighted, setHighlighted] = useState<number | null>(null);

  // While a search jump is under way (and while its target glows), a longer list keeps the
  // target in the middle instead of snapping to the bottom, which would undo the jump.
  const jumpTarget = useRef<number | null>(null);

  const jumpTo = (hit: Pick<MessageHit, "id">) => {
    setSearchOpen(false);
    const id = hit.id;
    jumpTarget.current = id;
    if (!messages.some((m) => m.id === id)) setLimit((n) => n + JUMP_STEP);
    const attempt = (tries: number) => {
      if (jumpTarget.current !== id) return;
      if (centreMessage(listRef.current, id)) {
        setHighlighted(id);
        later(() => {
          setHighlighted((h) => (h === id ? null : h));
          if (jumpTarget.current === id) jumpTarget.current = null;
        }, HIGHLIGHT_MS);
        return;
      }
      if (tries + 1 >= JUMP_TRIES) {
        jumpTarget.current = null;
        return;
      }
      setLimit((n) => n + JUMP_STEP);
      later(() => attempt(tries + 1), JUMP_RETRY_MS);
    };
    later(() => attempt(0), JUMP_FIRST_MS);
  };

  const search = useCallback((q: string, kind: SearchKind) => host.searchConvMessages(convId, q, kind), [convId]);

  return { searchOpen, setSearchOpen, highlighted, jumpTarget, jumpTo, search };
}
