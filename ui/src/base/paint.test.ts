import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { afterPaint, PAINT_WAIT_MS } from "./paint";

// Frames are handed out by the test, one "frame" step at a time; time passes only in "wait".
let frames: FrameRequestCallback[] = [];

beforeEach(() => {
  frames = [];
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  vi.stubGlobal("requestAnimationFrame", (cb: FrameRequestCallback) => frames.push(cb));
  vi.stubGlobal("cancelAnimationFrame", (id: number) => {
    frames[id - 1] = () => {};
  });
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

function frame() {
  const due = frames;
  frames = [];
  // Ids are positions in the list they were handed out from; keep them valid while running.
  due.forEach((cb) => cb(0));
}

describe("afterPaint", () => {
  const cases: { name: string; steps: ("frame" | "wait" | "cancel")[]; runs: number }[] = [
    { name: "the second frame runs it, and the wait then does nothing", steps: ["frame", "frame", "wait"], runs: 1 },
    { name: "one frame is not yet a painted one", steps: ["frame"], runs: 0 },
    { name: "a hidden window that draws no frame still runs it after the wait", steps: ["wait"], runs: 1 },
    { name: "a frame after the wait ran it does not run it again", steps: ["frame", "wait", "frame", "frame"], runs: 1 },
    { name: "cancelled, neither frames nor the wait run it", steps: ["cancel", "frame", "frame", "wait"], runs: 0 },
    { name: "cancelling after it ran changes nothing", steps: ["frame", "frame", "cancel"], runs: 1 },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const job = vi.fn();
      const cancel = afterPaint(job);
      for (const step of c.steps) {
        if (step === "frame") frame();
        if (step === "wait") vi.advanceTimersByTime(PAINT_WAIT_MS);
        if (step === "cancel") cancel();
      }
      expect(job).toHaveBeenCalledTimes(c.runs);
    });
  }
});
