import { useRef, useState, type MouseEvent, type TouchEvent } from "react";
import { host, type Conversation, type MessageHit } from "../bridge";
import { Avatar } from "./Avatar";
import { t } from "./i18n";
import { listTime } from "./time";
import { useConvSearch } from "./useConvSearch";

export interface MenuState {
  x: number;
  y: number;
  conv: Conversation;
}

interface Props {
  conversations: Conversation[];
  selectedId: string | null;
  onSelect: (id: string) => void;
  reload: () => void;
}

export function matchingConversations(list: Conversation[], q: string): Conversation[] {
  const needle = q.trim().toLowerCase();
  return list.filter((c) => (c.name ?? "").toLowerCase().includes(needle));
}

// Keeps the menu inside the window near the right and bottom edges.
export function menuPosition(x: number, y: number, width: number, height: number) {
  return { left: Math.min(x, width - 130), top: Math.min(y, height - 110) };
}

function ConvRow({ c, selected, onSelect, onMenu }: { c: Conversation; selected: boolean; onSelect: () => void; onMenu: (x: number, y: number) => void }) {
  const hold = useRef<ReturnType<typeof setTimeout> | null>(null);
  const cancelHold = () => {
    if (hold.current) clearTimeout(hold.current);
    hold.current = null;
  };
  const onContext = (e: MouseEvent) => {
    e.preventDefault();
    onMenu(e.clientX, e.clientY);
  };
  const onTouchStart = (e: TouchEvent) => {
    const touch = e.touches[0];
    cancelHold();
    hold.current = setTimeout(() => onMenu(touch.clientX, touch.clientY), 500);
  };
  return (
    <div
      className={`conv-row${selected ? " selected" : ""}`}
      data-conv-id={c.id}
      onClick={onSelect}
      onContextMenu={onContext}
      onTouchStart={onTouchStart}
      onTouchEnd={cancelHold}
      onTouchMove={cancelHold}
    >
      <Avatar name={c.name} fallbackKey={c.id} url={c.avatar_url} />
      <div className="conv-body">
        <div className="conv-top">
          <span className="conv-title">
            {c.pinned ? "📌 " : ""}
            {c.type === "group" ? "👥 " : ""}
            {c.name || t("conv.unnamed")}
          </span>
          <span className="conv-time">
            {c.muted ? "🔇 " : ""}
            {listTime(c.last_message_at)}
          </span>
        </div>
        <div className="conv-last">{c.last_message_text || " "}</div>
      </div>
      {c.unread > 0 && <span className={`conv-badge${c.muted ? " muted" : ""}`}>{c.unread}</span>}
    </div>
  );
}

function HitRow({ hit, onOpen }: { hit: MessageHit; onOpen: () => void }) {
  return (
    <div className="conv-row hit-row" onClick={onOpen}>
      <Avatar name={hit.conv_name} fallbackKey={hit.conv_id} />
      <div className="conv-body">
        <div className="conv-top">
          <span className="conv-title">{hit.conv_name || t("conv.unnamed")}</span>
          <span className="conv-time">{listTime(hit.created_at)}</span>
        </div>
        <div className="conv-last hit-content">{hit.content}</div>
      </div>
    </div>
  );
}

export function ConvList({ conversations, selectedId, onSelect, reload }: Props) {
  const [search, setSearch] = useState("");
  const [menu, setMenu] = useState<MenuState | null>(null);
  const hits = useConvSearch(search);
  const q = search.trim();

  const row = (c: Conversation) => (
    <ConvRow
      key={c.id}
      c={c}
      selected={c.id === selectedId}
      onSelect={() => onSelect(c.id)}
      onMenu={(x, y) => setMenu({ x, y, conv: c })}
    />
  );

  const flag = (f: "pin" | "mute", value: boolean) => {
    const id = menu!.conv.id;
    setMenu(null);
    host.setConvFlag(id, f, value).then(reload, () => {});
  };

  let body;
  if (!q) {
    body = conversations.length ? conversations.map(row) : <div className="empty-line">{t("conv.noConv")}</div>;
  } else {
    const named = matchingConversations(conversations, q);
    body = (
      <>
        {named.length > 0 && (
          <>
            <div className="section-label">{`${t("conv.chats")}（${named.length}）`}</div>
            {named.map(row)}
          </>
        )}
        {hits.length > 0 && (
          <>
            <div className="section-label">{`${t("conv.messages")}（${hits.length}）`}</div>
            {hits.map((h) => (
              <HitRow
                key={`${h.conv_id}:${h.id}`}
                hit={h}
                onOpen={() => {
                  setSearch("");
                  onSelect(h.conv_id);
                }}
              />
            ))}
          </>
        )}
        {named.length === 0 && hits.length === 0 && <div className="empty-line">{t("conv.noResult", { q })}</div>}
      </>
    );
  }

  const pos = menu && menuPosition(menu.x, menu.y, window.innerWidth, window.innerHeight);
  return (
    <>
      <div className="search-box">
        <input
          className="search-input"
          placeholder={t("conv.searchPh")}
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
        {q && (
          <button className="search-clear" type="button" onClick={() => setSearch("")}>
            ✕
          </button>
        )}
      </div>
      <div className="conv-list">{body}</div>
      {menu && pos && (
        <div
          className="menu-backdrop"
          onClick={() => setMenu(null)}
          onContextMenu={(e) => {
            e.preventDefault();
            setMenu(null);
          }}
        >
          <div className="menu-card" style={pos} onClick={(e) => e.stopPropagation()}>
            <div className="menu-item" onClick={() => flag("pin", !menu.conv.pinned)}>
              {menu.conv.pinned ? t("conv.unpin") : t("conv.pin")}
            </div>
            <div className="menu-item" onClick={() => flag("mute", !menu.conv.muted)}>
              {menu.conv.muted ? t("conv.unmute") : t("conv.mute")}
            </div>
          </div>
        </div>
      )}
    </>
  );
}
