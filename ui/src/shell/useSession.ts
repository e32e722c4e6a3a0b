import { useCallback, useEffect, useRef, useState } from "react";
import { host, type Conversation, type Friend } from "../bridge";
import { subscribe } from "./events";

export const SYNC_INTERVAL_MS = 30_000;

export interface Session {
  conversations: Conversation[];
  friends: Friend[];
  reload: () => void;
}

// The signed-in main loop: lists from the store, a sync, the real-time link, a sync every 30 s
// and a reload on every change notice. Restarted whenever the open conversation changes.
export function useSession(userId: string | null, selectedId: string | null): Session {
  const [conversations, setConversations] = useState<Conversation[]>([]);
  const [friends, setFriends] = useState<Friend[]>([]);
  const mounted = useRef(true);

  const reload = useCallback(() => {
    host.localConversations().then((c) => mounted.current && setConversations(c), () => {});
    host.localFriends().then((f) => mounted.current && setFriends(f), () => {});
  }, []);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    if (userId === null) return;
    const syncThenReload = () => {
      host.syncAll().then(reload, () => {});
    };
    reload();
    syncThenReload();
    host.startWs().catch(() => {});
    const timer = setInterval(syncThenReload, SYNC_INTERVAL_MS);
    const unsubscribe = subscribe("db-updated", () => reload());
    return () => {
      clearInterval(timer);
      unsubscribe();
    };
  }, [userId, selectedId, reload]);

  return { conversations, friends, reload };
}
