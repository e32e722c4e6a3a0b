// Host event subscriptions that end cleanly even when the screen goes away before `listen` answers.
import { listen, type HostEvent } from "./bridge";

export function subscribe<T>(event: string, handler: (e: HostEvent<T>) => void): () => void {
  let ended = false;
  let unlisten: (() => void) | null = null;
  listen<T>(event, (e) => {
    if (!ended) handler(e);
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
