// A finger held still on a row for half a second opens its menu, as a right click does.
import { useCallback, useEffect, useRef, type TouchEvent } from "react";

export const LONG_PRESS_MS = 500;

export function useLongPress(onPress: (x: number, y: number) => void) {
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const latest = useRef(onPress);
  latest.current = onPress;
  const cancel = useCallback(() => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
  }, []);
  const start = useCallback(
    (e: TouchEvent) => {
      const touch = e.touches[0];
      cancel();
      timer.current = setTimeout(() => latest.current(touch.clientX, touch.clientY), LONG_PRESS_MS);
    },
    [cancel],
  );
  useEffect(() => cancel, [cancel]);
  return { onTouchStart: start, onTouchEnd: cancel, onTouchMove: cancel };
}
