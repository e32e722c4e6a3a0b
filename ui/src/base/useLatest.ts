import { useEffect, useRef } from "react";

/** What `run` resolves to when a newer run (or the unmount) superseded it: its answer is not shown. */
export const STALE: unique symbol = Symbol("stale");

export interface Latest {
  /** Starts a load, aborting the previous one's signal; only the newest run resolves to its answer. */
  run<T>(load: (signal: AbortSignal) => Promise<T>): Promise<T | typeof STALE>;
  /** Aborts the current run; it resolves to STALE. */
  cancel(): void;
}

/**
 * One load at a time per screen: the newest answer wins. An older answer that arrives late (or
 * an error from it) resolves to STALE instead of overwriting what the newer one showed, whether
 * or not the request honoured the abort.
 */
export function createLatest(): Latest {
  let current: AbortController | null = null;
  return {
    async run<T>(load: (signal: AbortSignal) => Promise<T>): Promise<T | typeof STALE> {
      current?.abort();
      const mine = new AbortController();
      current = mine;
      try {
        const value = await load(mine.signal);
        return current === mine && !mine.signal.aborted ? value : STALE;
      } catch (e) {
        if (current !== mine || mine.signal.aborted) return STALE;
        throw e;
      } finally {
        if (current === mine) current = null;
      }
    },
    cancel() {
      current?.abort();
      current = null;
    },
  };
}

/** A `Latest` that lives as long as the component; unmounting cancels its run. */
export function useLatest(): Latest {
  const ref = useRef<Latest | null>(null);
  if (ref.current === null) ref.current = createLatest();
  const latest = ref.current;
  useEffect(() => () => latest.cancel(), [latest]);
  return latest;
}
