import { useCallback, useEffect, useRef, useState } from "react";

/**
 * One submit at a time: a second press (or Enter) while the first is under way does nothing, even
 * before the disabled button is drawn. The work reports its own failures.
 */
export function useBusy() {
  const running = useRef(false);
  const shown = useRef(true);
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);
  const run = useCallback(async (work: () => Promise<unknown>): Promise<void> => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    try {
      await work();
    } finally {
      running.current = false;
      if (shown.current) setBusy(false);
    }
  }, []);
  return { busy, run };
}
