import { renderHook } from "@testing-library/react";
import { STALE, createLatest, useLatest } from "./useLatest";

interface Pending {
  signal: AbortSignal;
  resolve: (v: string) => void;
  reject: (e: Error) => void;
}

function startRuns(n: number) {
  const latest = createLatest();
  const pending: Pending[] = [];
  const results = Array.from({ length: n }, () =>
    latest.run(
      (signal) =>
        new Promise<string>((resolve, reject) => {
          pending.push({ signal, resolve, reject });
        }),
    ),
  );
  return { latest, pending, results };
}

describe("newest answer wins", () => {
  // Each case: the order in which the answers of runs 0..n-1 arrive, and which fail.
  it.each([
    { name: "in order", order: [0, 1], fail: [] as number[], want: [STALE, "a1"] },
    { name: "older arrives last", order: [1, 0], fail: [], want: [STALE, "a1"] },
    { name: "three, middle last", order: [2, 0, 1], fail: [], want: [STALE, STALE, "a2"] },
    { name: "older fails after the newer answered", order: [1, 0], fail: [0], want: [STALE, "a1"] },
    { name: "newest fails", order: [0, 1], fail: [1], want: [STALE, "error a1"] },
  ])("$name", async ({ order, fail, want }) => {
    const { pending, results } = startRuns(want.length);
    for (const i of order) {
      if (fail.includes(i)) pending[i].reject(new Error(`error a${i}`));
      else pending[i].resolve(`a${i}`);
      await Promise.resolve();
    }
    const got = await Promise.all(results.map((r) => r.catch((e: Error) => e.message)));
    expect(got).toEqual(want);
    // Every superseded run saw its signal aborted, so its request could stop early.
    expect(pending.map((p) => p.signal.aborted)).toEqual(want.map((_, i) => i < want.length - 1));
  });

  it("cancel makes the current run stale and a later run still answers", async () => {
    const latest = createLatest();
    let seen: AbortSignal | null = null;
    const first = latest.run((signal) => {
      seen = signal;
      return new Promise<string>((resolve) => setTimeout(() => resolve("late"), 0));
    });
    latest.cancel();
    expect(seen!.aborted).toBe(true);
    expect(await first).toBe(STALE);
    expect(await latest.run(async () => "next")).toBe("next");
  });

  it("unmounting cancels the hook's run and keeps the same object across renders", async () => {
    const hook = renderHook(() => useLatest());
    const before = hook.result.current;
    hook.rerender();
    expect(hook.result.current).toBe(before);
    let resolve!: (v: number) => void;
    const run = before.run(() => new Promise<number>((r) => (resolve = r)));
    hook.unmount();
    resolve(1);
    expect(await run).toBe(STALE);
  });
});
