import { act, renderHook } from "@testing-library/react";
import { vi } from "vitest";
import { useChatOpening } from "./useChatOpening";
import type { Recording } from "./useChatSend";

afterEach(() => vi.useRealTimers());

describe("opening and leaving a chat", () => {
  it("keeps the unread count it was opened with until another conversation opens, dropping the reply then", () => {
    const patch = vi.fn();
    const { result, rerender } = renderHook(
      (p: { convId: string; unread: number }) => useChatOpening(p.convId, p.unread, patch),
      { initialProps: { convId: "c1", unread: 7 } },
    );
    expect(patch.mock.calls).toEqual([[{ reply: null }]]);
    rerender({ convId: "c1", unread: 0 });
    expect(result.current.openedUnread).toBe(7);
    expect(patch).toHaveBeenCalledTimes(1);
    rerender({ convId: "c2", unread: 3 });
    expect(result.current.openedUnread).toBe(3);
    expect(patch).toHaveBeenCalledTimes(2);
  });

  it("on leaving, stops the voice, drops pending timers and lets go of the microphone without sending", () => {
    vi.useFakeTimers();
    const { result, unmount } = renderHook(() => useChatOpening("c1", 0, () => {}));
    const fired = vi.fn();
    result.current.later(fired, 100);
    const audio = { pause: vi.fn() } as unknown as HTMLAudioElement;
    result.current.audioRef.current = audio;
    const onstop = vi.fn();
    const recorder = {
      state: "recording",
      onstop,
      stop: vi.fn(function (this: { onstop: (() => void) | null }) {
        this.onstop?.();
      }),
    };
    const trackStopped = vi.fn();
    const rec = { recorder, stream: { getTracks: () => [{ stop: trackStopped }] }, chunks: [], startedAt: 0 };
    result.current.recording.current = rec as unknown as Recording;

    unmount();
    act(() => void vi.advanceTimersByTime(1000));
    expect(fired).not.toHaveBeenCalled();
    expect(audio.pause).toHaveBeenCalled();
    expect(recorder.stop).toHaveBeenCalled();
    expect(onstop).not.toHaveBeenCalled();
    expect(trackStopped).toHaveBeenCalled();
    expect(result.current.recording.current).toBeNull();
  });
});
