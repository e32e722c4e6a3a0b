// What every layer (menu, sheet, drawer, overlay, full-screen panel) does for the keyboard: it
// takes a place on the back stack so Esc and back close the newest layer first, focus moves into
// it when it opens, Tab stays inside it while it is open, and focus goes back to where it was when
// it closes.
import { useEffect, useRef, type KeyboardEvent, type RefObject } from "react";
import { backStack } from "../base/back";

let nextId = 0;

export const FOCUSABLE =
  'button:not([disabled]),[href],input:not([disabled]):not([type="hidden"]),select:not([disabled]),textarea:not([disabled]),[tabindex]:not([tabindex="-1"])';

function focusables(box: HTMLElement): HTMLElement[] {
  return [...box.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => !el.hidden && el.getClientRects().length > 0);
}

export interface LayerOptions {
  // The element focus starts on; else the first focusable element inside, else the box itself.
  initial?: RefObject<HTMLElement | null>;
  // A layer that keeps no place on the back stack (its owner's back handler closes it).
  noBack?: boolean;
}

export function useLayer(box: RefObject<HTMLElement | null>, onClose: () => void, options: LayerOptions = {}) {
  const close = useRef(onClose);
  close.current = onClose;
  const { noBack = false } = options;
  const initial = options.initial;

  useEffect(() => {
    if (noBack) return;
    const id = `layer-${nextId++}`;
    backStack.register(id, () => (close.current(), true));
    return () => backStack.unregister(id);
  }, [noBack]);

  useEffect(() => {
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const el = box.current;
    // A field that focused itself (autoFocus) keeps the focus.
    if (el && !el.contains(document.activeElement)) {
      const first = initial?.current ?? el.querySelector<HTMLElement>('[role="menuitem"]') ?? focusables(el)[0] ?? el;
      if (first === el && !el.hasAttribute("tabindex")) el.tabIndex = -1;
      first.focus({ preventScroll: true });
    }
    return () => {
      // Only when the focus was inside the layer: a layer closed by a click elsewhere leaves the
      // focus where the click put it.
      const active = document.activeElement;
      if (before && before.isConnected && (active === null || active === document.body || el?.contains(active) !== false)) {
        before.focus({ preventScroll: true });
      }
    };
  }, [box, initial]);

  // Tab and Shift+Tab wrap around inside the layer.
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key !== "Tab" || !box.current) return;
    const list = focusables(box.current);
    if (list.length === 0) {
      e.preventDefault();
      return;
    }
    const first = list[0];
    const last = list[list.length - 1];
    if (e.shiftKey && (document.activeElement === first || document.activeElement === box.current)) {
      e.preventDefault();
      last.focus();
    } else if (!e.shiftKey && document.activeElement === last) {
      e.preventDefault();
      first.focus();
    }
  };
  return { onKeyDown };
}

// Rows that open something with a click are buttons for the keyboard too: a Tab stop that
// Enter and Space activate.
export function pressable(onActivate: () => void) {
  return {
    role: "button" as const,
    tabIndex: 0,
    onKeyDown: (e: KeyboardEvent) => {
      if (e.target !== e.currentTarget) return;
      if (e.key === "Enter" || e.key === " ") {
        e.preventDefault();
        onActivate();
      }
    },
  };
}
