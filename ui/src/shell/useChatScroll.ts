// Where the message list stands: at the newest message unless the reader scrolled up or a search
// jump is under way, and one page more whenever the reader reaches the top of a full window.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { PAGE } from "./chatRules";

const KEYBOARD_PX = 150;

// Brings message `id` to the middle of the list; false while it is not drawn.
export function centreMessage(list: HTMLElement | null, id: number): boolean {
  const el = list?.querySelector<HTMLElement>(`[data-msg-id="${id}"]`);
  if (!list || !el) return false;
  const listBox = list.getBoundingClientRect();
  const box = el.getBoundingClientRect();
  list.scrollTop += box.top + box.height / 2 - (listBox.top + listBox.height / 2);
  return true;
}

export interface ChatScrollArgs {
  listRef: RefObject<HTMLDivElement | null>;
  // The message a search jump is bringing into view, while it is under way.
  jumpTarget: RefObject<number | null>;
  count: number;
  limit: number;
  setLimit: (f: (n: number) => number) => void;
}

export interface ChatScroll {
  onScroll: () => void;
  // Something in the list grew (a picture loaded): a reader at the newest message stays there.
  keepNewestInView: () => void;
  // The reader sees the newest message.
  atNewest: boolean;
}

export function useChatScroll({ listRef, jumpTarget, count, limit, setLimit }: ChatScrollArgs): ChatScroll {
  // Whether the reader is at the newest message; pictures that finish loading above it push
  // the list down, and it must follow them rather than leave the newest message below the fold.
  const atBottom = useRef(true);
  const [atNewest, setAtNewest] = useState(true);
  const scrollToBottom = useCallback(() => {
    const el = listRef.current;
    if (el) el.scrollTop = el.scrollHeight;
    atBottom.current = true;
    setAtNewest(true);
  }, [listRef]);

  const centre = useCallback((id: number) => centreMessage(listRef.current, id), [listRef]);

  useLayoutEffect(() => {
    if (jumpTarget.current === null) scrollToBottom();
    else centre(jumpTarget.current);
  }, [count, scrollToBottom, centre, jumpTarget]);

  const keepNewestInView = useCallback(() => {
    if (jumpTarget.current === null && atBottom.current) scrollToBottom();
  }, [jumpTarget, scrollToBottom]);

  // Panels, the reply bar or a smaller window shrink the list from below; a reader at the newest
  // message keeps seeing it.
  useEffect(() => {
    const el = listRef.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(keepNewestInView);
    observer.observe(el);
    return () => observer.disconnect();
  }, [listRef, keepNewestInView]);

  useEffect(() => {
    const vv = window.visualViewport;
    if (!vv) return;
    const onResize = () => {
      if (window.innerHeight - vv.height > KEYBOARD_PX) scrollToBottom();
    };
    vv.addEventListener("resize", onResize);
    return () => vv.removeEventListener("resize", onResize);
  }, [scrollToBottom]);

  const loaded = useRef({ count: 0, limit: PAGE });
  loaded.current = { count, limit };
  const onScroll = useCallback(() => {
    const el = listRef.current;
    if (!el) return;
    atBottom.current = el.scrollHeight - el.scrollTop - el.clientHeight < 60;
    setAtNewest(atBottom.current);
    if (el.scrollTop < 40 && loaded.current.count >= loaded.current.limit) setLimit((n) => n + PAGE);
  }, [listRef, setLimit]);

  return { onScroll, keepNewestInView, atNewest };
}
