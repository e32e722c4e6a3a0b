// Where the message list stands. A chat opens at its first unread message (or the newest) and
// holds that place while the list settles, pictures loading above and below included, until the
// reader moves the list. After that it follows the newest message only for a reader who is there,
// keeps the reader's place when older messages come in above, and loads one page more whenever
// the reader reaches the top of a full window. A search jump under way takes precedence.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { PAGE } from "./chatRules";

const KEYBOARD_PX = 150;
// Room above the first unread message, so the reader sees it begins there.
const UNREAD_GAP_PX = 8;

// Brings message `id` to the middle of the list; false while it is not drawn.
export function centreMessage(list: HTMLElement | null, id: number): boolean {
  const el = list?.querySelector<HTMLElement>(`[data-msg-id="${id}"]`);
  if (!list || !el) return false;
  const listBox = list.getBoundingClientRect();
  const box = el.getBoundingClientRect();
  list.scrollTop += box.top + box.height / 2 - (listBox.top + listBox.height / 2);
  return true;
}

// Brings message `id` to the top of the list (as far as the list scrolls); false while it is
// not drawn.
function topMessage(list: HTMLElement, id: number): boolean {
  const el = list.querySelector<HTMLElement>(`[data-msg-id="${id}"]`);
  if (!el) return false;
  list.scrollTop += el.getBoundingClientRect().top - list.getBoundingClientRect().top - UNREAD_GAP_PX;
  return true;
}

export interface ChatScrollArgs {
  listRef: RefObject<HTMLDivElement | null>;
  convId: string;
  // The message a search jump is bringing into view, while it is under way.
  jumpTarget: RefObject<number | null>;
  // The first unread message as the chat opened, null for the newest; read once the first
  // messages are there.
  openAt: number | null;
  count: number;
  // The oldest message loaded: when it changes, older messages came in above.
  firstId: number | undefined;
  limit: number;
  setLimit: (f: (n: number) => number) => void;
}

export interface ChatScroll {
  onScroll: () => void;
  // Something in the list grew (a picture loaded): the list keeps its place.
  keepNewestInView: () => void;
  // The reader sees the newest message.
  atNewest: boolean;
  // The reader moved elsewhere by other means (a search jump): the opening place is let go.
  release: () => void;
  // The reader's own new message: the list goes to it, wherever it stood.
  toNewest: () => void;
}

type Anchor = { kind: "unset" } | { kind: "newest" } | { kind: "message"; id: number };

export function useChatScroll({ listRef, convId, jumpTarget, openAt, count, firstId, limit, setLimit }: ChatScrollArgs): ChatScroll {
  // Whether the reader is at the newest message.
  const atBottom = useRef(true);
  const [atNewest, setAtNewest] = useState(true);
  // Where the list holds while the chat settles; released when the reader moves the list.
  const anchor = useRef<Anchor>({ kind: "unset" });
  const holding = useRef(true);
  const fromBottom = useRef(0);
  const lastFirstId = useRef<number | undefined>(undefined);

  const noteAt = useCallback(
    (el: HTMLElement) => {
      atBottom.current = el.scrollHeight - el.scrollTop - el.clientHeight < 60;
      fromBottom.current = el.scrollHeight - el.scrollTop;
      setAtNewest(atBottom.current);
    },
    [],
  );

  const scrollToBottom = useCallback(() => {
    const el = listRef.current;
    if (el) el.scrollTop = el.scrollHeight;
    atBottom.current = true;
    if (el) fromBottom.current = el.scrollHeight - el.scrollTop;
    setAtNewest(true);
  }, [listRef]);

  // Puts the list where it belongs now; called after every change of its content.
  const place = useCallback(() => {
    const el = listRef.current;
    if (!el) return;
    if (jumpTarget.current !== null) {
      centreMessage(el, jumpTarget.current);
      return;
    }
    const a = anchor.current;
    if (holding.current) {
      if (a.kind === "message" && topMessage(el, a.id)) noteAt(el);
      else scrollToBottom();
      return;
    }
    if (atBottom.current) scrollToBottom();
  }, [listRef, jumpTarget, noteAt, scrollToBottom]);

  // Another conversation: hold again, at its own first unread message.
  useLayoutEffect(() => {
    anchor.current = { kind: "unset" };
    holding.current = true;
    atBottom.current = true;
    lastFirstId.current = undefined;
  }, [convId]);

  useLayoutEffect(() => {
    const el = listRef.current;
    if (anchor.current.kind === "unset" && count > 0) {
      anchor.current = openAt === null ? { kind: "newest" } : { kind: "message", id: openAt };
    }
    const olderCameIn = lastFirstId.current !== undefined && firstId !== lastFirstId.current;
    lastFirstId.current = firstId;
    if (el && olderCameIn && !holding.current && jumpTarget.current === null && !atBottom.current) {
      // The page above grew: the reader keeps seeing the same messages.
      el.scrollTop = el.scrollHeight - fromBottom.current;
      return;
    }
    place();
  }, [count, firstId, openAt, place, listRef, jumpTarget]);

  // Pictures, videos and avatars finishing loading change the list's height without a change
  // of its messages; their load events do not bubble but are seen on the way down.
  useEffect(() => {
    const el = listRef.current;
    if (!el) return;
    const grew = () => place();
    el.addEventListener("load", grew, true);
    return () => el.removeEventListener("load", grew, true);
  }, [listRef, place]);

  // The reader taking the list (wheel, touch, a key, the scroll bar) ends the hold.
  useEffect(() => {
    const el = listRef.current;
    if (!el) return;
    const release = () => {
      holding.current = false;
    };
    const events = ["wheel", "touchstart", "keydown", "pointerdown"] as const;
    events.forEach((e) => el.addEventListener(e, release, { passive: true }));
    return () => events.forEach((e) => el.removeEventListener(e, release));
  }, [listRef]);

  const keepNewestInView = place;

  // Panels, the reply bar or a smaller window shrink the list from below; a reader at the newest
  // message keeps seeing it.
  useEffect(() => {
    const el = listRef.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => place());
    observer.observe(el);
    return () => observer.disconnect();
  }, [listRef, place]);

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
    noteAt(el);
    // Only the reader loads older pages: the list placing itself does not.
    if (!holding.current && el.scrollTop < 40 && loaded.current.count >= loaded.current.limit) setLimit((n) => n + PAGE);
  }, [listRef, setLimit, noteAt]);

  const release = useCallback(() => {
    holding.current = false;
  }, []);

  const toNewest = useCallback(() => {
    holding.current = false;
    if (jumpTarget.current === null) scrollToBottom();
  }, [jumpTarget, scrollToBottom]);

  return { onScroll, keepNewestInView, atNewest, release, toNewest };
}
