// The open conversation's data: messages from the local store (reloaded on every change notice),
// members, friends, the pinned flag, the peer's typing hint, and the
// burning of incoming burn-after-reading messages once they are shown.
import { useCallback, useEffect, useRef, useState } from "react";
import { host, type Friend, type LocalMessage, type Member } from "../../host/bridge";
import { PAGE, shouldBurn, TYPING_SHOW_MS } from "./chatRules";
import { on, typingApplies } from "../../host/events";

export interface ChatData {
  messages: LocalMessage[];
  limit: number;
  setLimit: (f: (n: number) => number) => void;
  members: Member[];
  friends: Friend[];
  pinned: boolean;
  setPinned: (v: boolean) => void;
  peerTyping: boolean;
  clear: () => void;
}

export function useChat(convId: string, selfId: string): ChatData {
  const [messages, setMessages] = useState<LocalMessage[]>([]);
  const [limit, setLimitState] = useState(PAGE);
  const [members, setMembers] = useState<Member[]>([]);
  const [friends, setFriends] = useState<Friend[]>([]);
  const [pinned, setPinned] = useState(false);
  const [peerTyping, setPeerTyping] = useState(false);
  const limitRef = useRef(PAGE);
  const convRef = useRef(convId);
  convRef.current = convId;

  // Pictures find their cached copies themselves (useCachedMedia), once per picture shown.
  const loadMessages = useCallback(() => {
    const id = convId;
    host.localMessages(id, limitRef.current).then((list) => convRef.current === id && setMessages(list), () => {});
  }, [convId]);

  const loadPeople = useCallback(() => {
    const id = convId;
    host.localConvMembers(id).then((m) => convRef.current === id && setMembers(m), () => {});
    host.localFriends().then((f) => convRef.current === id && setFriends(f), () => {});
  }, [convId]);

  // Opening: everything tied to the previous conversation is dropped first.
  useEffect(() => {
    limitRef.current = PAGE;
    setLimitState(PAGE);
    setMessages([]);
    setPeerTyping(false);
    loadMessages();
    loadPeople();
    host.localConversations().then(
      (list) => convRef.current === convId && setPinned(list.find((c) => c.id === convId)?.pinned ?? false),
      () => {},
    );
    return on("db-updated", () => {
      loadMessages();
      loadPeople();
    });
  }, [convId, loadMessages, loadPeople]);

  const setLimit = useCallback(
    (f: (n: number) => number) => {
      const next = f(limitRef.current);
      if (next === limitRef.current) return;
      limitRef.current = next;
      setLimitState(next);
      loadMessages();
    },
    [loadMessages],
  );

  // Burn-after-reading: gone for good once the reader has had it on screen. A burn already on its
  // way is not asked again by the next load; a failed one is, by the load after it.
  const burning = useRef(new Set<number>());
  useEffect(() => {
    for (const m of messages) {
      if (!shouldBurn(m, selfId) || burning.current.has(m.id)) continue;
      burning.current.add(m.id);
      host.burnMessage(convId, m.id).then(
        () => {},
        () => burning.current.delete(m.id),
      );
    }
  }, [messages, selfId, convId]);

  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    const unsubscribe = on("peer-typing", (frame) => {
      if (!typingApplies(frame, convId, selfId)) return;
      setPeerTyping(true);
      if (timer) clearTimeout(timer);
      timer = setTimeout(() => setPeerTyping(false), TYPING_SHOW_MS);
    });
    return () => {
      unsubscribe();
      if (timer) clearTimeout(timer);
    };
  }, [convId, selfId]);

  const clear = useCallback(() => {
    setMessages([]);
    limitRef.current = PAGE;
    setLimitState(PAGE);
  }, []);

  return { messages, limit, setLimit, members, friends, pinned, setPinned, peerTyping, clear };
}
