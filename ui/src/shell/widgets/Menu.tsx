// Pop-up menus: a card of items at the pointer over a clear backdrop that closes it.
import { useLayoutEffect, useRef, useState, type CSSProperties } from "react";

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

export function MenuCard({ items, style, onClose }: { items: MenuItem[]; style: CSSProperties; onClose: () => void }) {
  const card = useRef<HTMLDivElement>(null);
  const [lift, setLift] = useState(0);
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
      <div ref={card} className="menu-card" role="menu" style={{ ...style, top, zIndex: 31 }}>
        {items.map((it) => (
          <div key={it.label} role="menuitem" className={`menu-item${it.danger ? " danger" : ""}`} onClick={it.act}>
            {it.label}
          </div>
        ))}
      </div>
    </>
  );
}

// A menu opened at a point (right click or long press), placed to stay on screen.
export function PointMenu({ at, items, onClose }: { at: { x: number; y: number }; items: MenuItem[]; onClose: () => void }) {
  const pos = menuPosition(at.x, at.y, window.innerWidth, window.innerHeight);
  return <MenuCard items={items} style={pos} onClose={onClose} />;
}
