import { act, renderHook } from "@testing-library/react";
import { vi } from "vitest";
import { useMarkRead, type MarkReadArgs } from "./useMarkRead";

function setup(initial: Partial<MarkReadArgs>) {
  const mark = vi.fn(async (_convId: string) => {});
  const onMarked = vi.fn();
  const hook = renderHook((p: Partial<MarkReadArgs>) => useMarkRead({ convId: "c1", atNewest: true, unread: 0, newestId: 1, onMarked, mark, ...p }), {
    initialProps: initial,
  });
  return { mark, onMarked, hook };
}

const settle = () => act(async () => {});

describe("read marks", () => {
  it("marks the conversation once per unread state while the newest message is in view", async () => {
    const { mark, onMarked, hook } = setup({ unread: 2, newestId: 5 });
    await settle();
    expect(mark.mock.calls).toEqual([["c1"]]);
    expect(onMarked).toHaveBeenCalledTimes(1);
    // A redraw with the same count and newest message asks nothing more.
    hook.rerender({ unread: 2, newestId: 5 });
    await settle();
    expect(mark).toHaveBeenCalledTimes(1);
    // A message that arrives while reading is marked too.
    hook.rerender({ unread: 1, newestId: 6 });
    await settle();
    expect(mark).toHaveBeenCalledTimes(2);
  });

  it.each([
    ["scrolled up", { atNewest: false, unread: 3 }],
    ["nothing unread", { atNewest: true, unread: 0 }],
  ])("marks nothing when %s", async (_name, props) => {
    const { mark, hook } = setup(props);
    await settle();
    expect(mark).not.toHaveBeenCalled();
    expect(hook.result.current).toBe(props.atNewest);
  });

  it("waits while the page is hidden and marks when it shows again", async () => {
    const state = vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
    const { mark, hook } = setup({ unread: 1 });
    await settle();
    expect(mark).not.toHaveBeenCalled();
    expect(hook.result.current).toBe(false);
    state.mockReturnValue("visible");
    act(() => void document.dispatchEvent(new Event("visibilitychange")));
    await settle();
    expect(mark).toHaveBeenCalledTimes(1);
    state.mockRestore();
  });
});
