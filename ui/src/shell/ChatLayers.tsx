// The layers the chat view opens over itself: menus, the image overlay, the forward drawer, the
// in-chat search and the small input sheets.
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import type { Conversation, LocalMessage, MessageHit } from "../bridge";
import { avatarColor, avatarLetter } from "./avatar";
import { messagePreview } from "./chatRules";
import { t } from "./i18n";
import { clockTime, dayLabel } from "./time";

export interface MenuItem {
  label: string;
  act: () => void;
  danger?: boolean;
}

export function MenuCard({ items, style, onClose }: { items: MenuItem[]; style: React.CSSProperties; onClose: () => void }) {
  const card = useRef<HTMLDivElement>(null);
  const [lift, setLift] = useState(0);
  // A menu taller than the room left below the pointer moves up until its last item is on
  // screen; otherwise the recall item of a message near the bottom could not be reached.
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
      <div ref={card} className="menu-card" style={{ ...style, top, zIndex: 31 }}>
        {items.map((it) => (
          <div key={it.label} className={`menu-item${it.danger ? " danger" : ""}`} onClick={it.act}>
            {it.label}
          </div>
        ))}
      </div>
    </>
  );
}

// The message menu sits at the pointer but never closer than 130 px to the right edge and
// 150 px to the bottom edge, so it stays on screen.
export function menuPosition(x: number, y: number, width: number, height: number): { left: number; top: number } {
  return { left: Math.min(x, width - 130), top: Math.min(y, height - 150) };
}

export function ImageOverlay({ src, onClose }: { src: string; onClose: () => void }) {
  return (
    <div className="image-overlay" onClick={onClose}>
      <img src={src} alt="" />
    </div>
  );
}

export function ForwardDrawer({ list, onPick, onClose }: { list: Conversation[]; onPick: (c: Conversation) => void; onClose: () => void }) {
  return (
    <>
      <div className="menu-backdrop" onClick={onClose} />
      <div className="drawer">
        <div className="drawer-title">{t("chat.forwardTo")}</div>
        {list.length === 0 ? (
          <div className="empty-line">暂无会话</div>
        ) : (
          list.map((c) => (
            <div key={c.id} className="forward-row" onClick={() => onPick(c)}>
              <div className="avatar" style={{ width: 36, height: 36, minWidth: 36, fontSize: 15, background: avatarColor(c.name || c.id) }}>
                {avatarLetter(c.name)}
              </div>
              <span className="forward-name">{c.name || "未命名对话"}</span>
              <span className="forward-send">{t("chat.sendBtn")}</span>
            </div>
          ))
        )}
      </div>
    </>
  );
}

export type SearchKind = "all" | "image" | "voice" | "link";
export const SEARCH_KINDS: [SearchKind, string][] = [
  ["all", "💬 chat.kindAll"],
  ["image", "🖼️ chat.kindImage"],
  ["voice", "🎙️ chat.kindVoice"],
  ["link", "🔗 chat.kindLink"],
];
export const SEARCH_DELAY_MS = 300;

interface SearchProps {
  isGroup: boolean;
  hitName: (senderId: string) => string;
  search: (q: string, kind: SearchKind) => Promise<MessageHit[]>;
  onJump: (hit: MessageHit) => void;
  onClose: () => void;
}

export function ChatSearch({ isGroup, hitName, search, onJump, onClose }: SearchProps) {
  const [text, setText] = useState("");
  const [kind, setKind] = useState<SearchKind>("all");
  const [hits, setHits] = useState<MessageHit[]>([]);
  const [searching, setSearching] = useState(false);
  const latest = useRef(0);

  useEffect(() => {
    const q = text.trim();
    const run = ++latest.current;
    if (!q && kind === "all") {
      setHits([]);
      setSearching(false);
      return;
    }
    setSearching(true);
    const timer = setTimeout(() => {
      search(q, kind).then(
        (h) => run === latest.current && setHits(h),
        () => run === latest.current && setHits([]),
      ).finally(() => run === latest.current && setSearching(false));
    }, SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [text, kind, search]);

  return (
    <div className="chat-search">
      <div className="search-bar">
        <button type="button" className="chat-back" onClick={onClose}>
          ‹
        </button>
        <input
          className="search-input"
          autoFocus
          value={text}
          placeholder={t("chat.searchPh")}
          onChange={(e) => setText(e.target.value)}
        />
        {searching && <span className="searching">…</span>}
      </div>
      <div className="kind-row">
        {SEARCH_KINDS.map(([k, label]) => {
          const [icon, key] = label.split(" ");
          return (
            <button key={k} type="button" className={`chip${kind === k ? " active" : ""}`} onClick={() => setKind(k)}>
              {icon} {t(key)}
            </button>
          );
        })}
      </div>
      <div className="search-results">
        {hits.length === 0 && !searching ? (
          <div className="empty-line">{t("chat.noResult")}</div>
        ) : (
          hits.map((h) => (
            <div key={h.id} className="search-hit" onClick={() => onJump(h)}>
              <div className="hit-top">
                {isGroup && <b>{hitName(String(h.sender_id ?? ""))}</b>}
                <span>
                  {dayLabel(h.created_at)} {clockTime(h.created_at)}
                </span>
              </div>
              <div className="hit-line">{messagePreview({ type: String(h.type ?? "text"), content: h.content })}</div>
            </div>
          ))
        )}
      </div>
    </div>
  );
}

interface SheetProps {
  title: string;
  max: number;
  placeholder?: string;
  action: string;
  onSubmit: (text: string) => void;
  onClose: () => void;
}

// One-input sheets: the manual location, a chain topic, a chain entry.
export function InputSheet({ title, max, placeholder, action, onSubmit, onClose }: SheetProps) {
  const [text, setText] = useState("");
  const trimmed = text.trim();
  return (
    <Sheet onClose={onClose}>
      <div className="sheet-title">{title}</div>
      <input
        className="input"
        autoFocus
        maxLength={max}
        value={text}
        placeholder={placeholder}
        onChange={(e) => setText(e.target.value)}
      />
      <div className="sheet-actions">
        <button type="button" className="btn-secondary" onClick={onClose}>
          {t("common.cancel")}
        </button>
        <button type="button" className="btn-primary" disabled={!trimmed} onClick={() => onSubmit(trimmed)}>
          {action}
        </button>
      </div>
    </Sheet>
  );
}

export function Sheet({ children, onClose }: { children: ReactNode; onClose: () => void }) {
  return (
    <>
      <div className="menu-backdrop" onClick={onClose} />
      <div className="sheet">{children}</div>
    </>
  );
}

export type { LocalMessage };
