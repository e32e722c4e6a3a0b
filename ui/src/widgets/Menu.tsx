// Pop-up menus: a card of items at the pointer over a clear backdrop that closes it. The arrow
// keys move between the items, Enter or Space chooses one, Esc closes the menu.
import { useLayoutEffect, useRef, useState, type CSSProperties, type KeyboardEvent } from "react";
import { useLayer } from "./useLayer";

export interface MenuItem {
  label: string;
  act: () => void;
  danger?: boolean;
}

// Room the menu keeps from the right and bottom edges where it opens; a taller menu lifts itself
// further once it has been measured (MenuCard).
const RIGHT_ROOM = 130;
const BOTTOM_ROOM = 150;

export function menuPosition(x: number, y: number, width: number, height: number): { left: number; top: number } {
  return { left: Math.min(x, width - RIGHT_ROOM), top: Math.min(y, height - BOTTOM_ROOM) };
}

interface MenuCardProps {
  items: MenuItem[];
  style: CSSProperties;
  onClose: () => void;
  label?: string;
  // The owner's back handler closes the menu, in the owner's order.
  managed?: boolean;
}

export function MenuCard({ items, style, onClose, label, managed = false }: MenuCardProps) {
  const card = useRef<HTMLDivElement>(null);
  const [lift, setLift] = useState(0);
  const layer = useLayer(card, onClose, { noBack: managed });
  const onKeyDown = (e: KeyboardEvent) => {
    const list = [...(card.current?.querySelectorAll<HTMLElement>('[role="menuitem"]') ?? [])];
    const at = list.indexOf(document.activeElement as HTMLElement);
    const move: Record<string, number> = { ArrowDown: at + 1, ArrowUp: at < 0 ? list.length - 1 : at - 1, Home: 0, End: list.length - 1 };
    if (e.key in move && list.length > 0) {
      e.preventDefault();
      list[(move[e.key] + list.length) % list.length].focus();
    } else if (e.key === "Tab") {
      // A menu is left, not tabbed through.
      e.preventDefault();
      onClose();
    } else layer.onKeyDown(e);
  };
  // A menu taller than the room left below the pointer moves up until its last item is on
  // screen; otherwise the last item of a menu opened near the bottom could not be reached.
  useLayoutEffect(() => {
    const el = card.current;
    if (!el) return;
    const overflow = el.getBoundingClientRect().bottom - window.innerHeight + 8;
    setLift((l) => Math.max(0, Math.min(el.getBoundingClientRect().top + l - 8, l + overflow)));
  }, [items.length, style.top]);
  const top = typeof style.top === "number" ? style.top - lift : style.top;
  return (
    <>
      <div className="menu-backdrop clear" onClick={onClose} onContextMenu={(e) => (e.preventDefault(), onClose())} />
      <div ref={card} className="menu-card" role="menu" aria-label={label} style={{ ...style, top, zIndex: 31 }} onKeyDown={onKeyDown}>
        {items.map((it) => (
          <button key={it.label} type="button" role="menuitem" tabIndex={-1} className={`menu-item${it.danger ? " danger" : ""}`} onClick={it.act}>
            {it.label}
          </button>
        ))}
      </div>
    </>
  );
}

// A menu opened at a point (right click or long press), placed to stay on screen.
export function PointMenu({ at, items, onClose, label }: { at: { x: number; y: number }; items: MenuItem[]; onClose: () => void; label?: string }) {
  const pos = menuPosition(at.x, at.y, window.innerWidth, window.innerHeight);
  return <MenuCard items={items} style={pos} onClose={onClose} label={label} />;
}
