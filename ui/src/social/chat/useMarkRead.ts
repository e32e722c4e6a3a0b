// The open conversation counts as read at the service while its newest message is in view: the
// badge clears at once, and messages that arrive while the user reads do not raise it again.
import { useEffect, useRef, useSyncExternalStore } from "react";
import { authed, seg } from "../../service/api";

export const markConversationRead = async (convId: string): Promise<void> => {
  await authed(`/api/conversations/${seg(convId)}/read`, (r) => `HTTP ${r.status}`, { method: "POST" });
};

function subscribeVisibility(l: () => void): () => void {
  document.addEventListener("visibilitychange", l);
  return () => document.removeEventListener("visibilitychange", l);
}
const pageVisible = () => document.visibilityState !== "hidden";

export interface MarkReadArgs {
  convId: string;
  // The reader is at the newest message.
  atNewest: boolean;
  // The store's unread count for the conversation.
  unread: number;
  newestId: number | undefined;
  // After the service took the mark: the lists are synced again.
  onMarked: () => void;
  mark?: (convId: string) => Promise<void>;
}

// True while the reader sees the newest message of a visible page.
export function useMarkRead({ convId, atNewest, unread, newestId, onMarked, mark = markConversationRead }: MarkReadArgs): boolean {
  const visible = useSyncExternalStore(subscribeVisibility, pageVisible, () => true);
  const reading = atNewest && visible;
  // One request per state of the conversation: the same count and newest message are not marked
  // twice, and a failed request is tried again with the next change only.
  const done = useRef("");
  const latest = useRef(onMarked);
  latest.current = onMarked;
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  useEffect(() => {
    if (!reading || unread <= 0) return;
    const key = `${convId}:${unread}:${newestId ?? ""}`;
    if (done.current === key) return;
    done.current = key;
    mark(convId).then(
      () => mounted.current && latest.current(),
      () => {},
    );
  }, [reading, unread, newestId, convId, mark]);
  return reading;
}
