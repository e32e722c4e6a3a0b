// Opening and leaving the chat: the unread count as the conversation was opened, the reply
// dropped when another one opens, timers that end with the view, and the playing voice and the
// microphone let go of on leaving.
import { useCallback, useEffect, useRef, type RefObject } from "react";
import type { ComposerState } from "./Composer";
import type { Recording } from "./useChatSend";

export interface ChatOpening {
  // The unread count as the conversation was opened, whatever later reloads of the list say.
  openedUnread: number;
  // A timer cleared when the view goes away.
  later: (fn: () => void, ms: number) => void;
  // The one element voice messages play through.
  audioRef: RefObject<HTMLAudioElement | null>;
  // The voice message being recorded, if any.
  recording: RefObject<Recording | null>;
}

export function useChatOpening(
  convId: string,
  unread: number,
  patch: (p: Partial<ComposerState>) => void,
): ChatOpening {
  const audioRef = useRef<HTMLAudioElement | null>(null);
  const recording = useRef<Recording | null>(null);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  const later = useCallback((fn: () => void, ms: number) => {
    const id = setTimeout(() => {
      timers.current.delete(id);
      fn();
    }, ms);
    timers.current.add(id);
  }, []);

  const opened = useRef({ convId, unread });
  if (opened.current.convId !== convId) opened.current = { convId, unread };
  useEffect(() => {
    patch({ reply: null });
  }, [convId, patch]);

  useEffect(() => {
    const pending = timers.current;
    return () => {
      pending.forEach(clearTimeout);
      pending.clear();
      audioRef.current?.pause();
      const rec = recording.current;
      if (rec) {
        rec.recorder.onstop = null;
        if (rec.recorder.state !== "inactive") rec.recorder.stop();
        rec.stream.getTracks().forEach((tr) => tr.stop());
        recording.current = null;
      }
    };
  }, []);

  return { openedUnread: opened.current.unread, later, audioRef, recording };
}
