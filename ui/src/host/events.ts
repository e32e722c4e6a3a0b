// Every event the host pushes to the page, each name with the payload it carries, and the one way
// to subscribe to them. Payloads come from the network through the host, so the readers below
// still check each member they use.
import { listen } from "./bridge";

export interface HostEvents {
  // The store changed (a sync, a download, a send): lists and open chats reload.
  "db-updated": null;
  // The store turned out damaged after it opened; the payload is the store's error text.
  "db-damaged": string;
  // The service refused the real-time link's token.
  "session-expired": null;
  "peer-typing": TypingFrame;
  // An operator's notice; a member may be missing.
  "admin-notice": Partial<AdminNotice> | null;
  "ai-delta": AiDelta;
  "ai-error": { token?: unknown; code?: unknown; detail?: unknown };
  // The service's `poll_updated` frame; its payload is the frame's data.
  "poll-updated": { poll_id?: unknown };
  // The service's `notification_new` frame: a notification was added (its data is not read).
  "notification-new": unknown;
}

export type HostEventName = keyof HostEvents;

// Ends cleanly even when the screen goes away before the bridge has answered the subscription.
export function on<K extends HostEventName>(name: K, handler: (payload: HostEvents[K]) => void): () => void {
  let ended = false;
  let unlisten: (() => void) | null = null;
  listen<HostEvents[K]>(name, (e) => {
    if (!ended) handler(e.payload);
  }).then(
    (fn) => {
      if (ended) fn();
      else unlisten = fn;
    },
    () => {},
  );
  return () => {
    ended = true;
    unlisten?.();
    unlisten = null;
  };
}

export interface AdminNotice {
  title: string;
  text: string;
  target_url: string;
}

export function readNotice(payload: unknown): AdminNotice {
  const p = payload && typeof payload === "object" ? (payload as Record<string, unknown>) : {};
  const s = (v: unknown) => (typeof v === "string" ? v : "");
  return { title: s(p.title), text: s(p.text), target_url: s(p.target_url) };
}

export interface TypingFrame {
  conversation_id?: unknown;
  user_id?: unknown;
}

// A typing hint counts only for the open conversation and only from someone else.
export function typingApplies(frame: unknown, openConvId: string | null, selfId: string): boolean {
  const f = (frame && typeof frame === "object" ? frame : {}) as TypingFrame;
  return openConvId !== null && String(f.conversation_id ?? "") === openConvId && String(f.user_id ?? "") !== selfId;
}

export interface AiDelta {
  token?: unknown;
  text?: unknown;
}

// The streamed piece of an answer when it belongs to the request the panel is waiting for.
export function deltaFor(payload: unknown, token: string): string | null {
  const d = (payload && typeof payload === "object" ? payload : {}) as AiDelta;
  if (d.token !== token) return null;
  return typeof d.text === "string" ? d.text : "";
}
