import { useCallback, useEffect, useRef, useState } from "react";
import { host, type Conversation, type Friend, type FriendRequest } from "../host/bridge";
import { on } from "../host/events";
import { afterPaint } from "../base/paint";

export const SYNC_INTERVAL_MS = 30_000;

export interface Session {
  conversations: Conversation[];
  friends: Friend[];
  // Friend requests waiting for an answer; a pushed request reaches the store through a sync.
  requests: FriendRequest[];
  reload: () => void;
  // False until the first store load and the first sync of the session have both finished: the
  // lists show that they are loading rather than that they are empty.
  loaded: boolean;
  // The last sync failed: the service cannot be reached (yet).
  offline: boolean;
}

// The signed-in main loop: lists from the store, a sync, the real-time link, a sync every 30 s
// and a reload on every change notice. Restarted whenever the open conversation changes.
export function useSession(userId: string | null, selectedId: string | null, initial: Conversation[] | null = null): Session {
  const [conversations, setConversations] = useState<Conversation[]>(initial ?? []);
  const [friends, setFriends] = useState<Friend[]>([]);
  const [requests, setRequests] = useState<FriendRequest[]>([]);
  const [stored, setStored] = useState(initial !== null);
  const [synced, setSynced] = useState(false);
  const [offline, setOffline] = useState(false);
  const mounted = useRef(true);
  const firstStart = useRef(true);

  const reload = useCallback(() => {
    host.localConversations().then(
      (c) => {
        if (!mounted.current) return;
        setConversations(c);
        setStored(true);
      },
      () => mounted.current && setStored(true),
    );
    host.localFriends().then((f) => mounted.current && setFriends(f), () => {});
    host.localFriendRequests().then((r) => mounted.current && setRequests(r), () => {});
  }, []);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    if (userId === null) return;
    let alive = true;
    const syncThenReload = () => {
      host.syncAll().then(
        () => {
          if (!alive) return;
          setOffline(false);
          setSynced(true);
          reload();
        },
        () => {
          if (!alive) return;
          setOffline(true);
          setSynced(true);
        },
      );
    };
    const start = () => {
      reload();
      syncThenReload();
      host.startWs().catch(() => {});
    };
    // The page's first session waits until the first screen is painted: the answers would
    // otherwise lay out and draw the list again before it ever reached the screen. A change of
    // the open conversation restarts it at once.
    let cancelStart = () => {};
    if (firstStart.current) cancelStart = afterPaint(start);
    else start();
    firstStart.current = false;
    const timer = setInterval(syncThenReload, SYNC_INTERVAL_MS);
    const unsubscribe = on("db-updated", () => reload());
    return () => {
      alive = false;
      cancelStart();
      clearInterval(timer);
      unsubscribe();
    };
  }, [userId, selectedId, reload]);

  return { conversations, friends, requests, reload, loaded: stored && synced, offline };
}
