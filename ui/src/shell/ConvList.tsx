import { useState, type MouseEvent } from "react";
import { host, type Conversation, type MessageHit } from "../bridge";
import { t } from "./i18n";
import { listTime } from "./time";
import { useConvSearch } from "./useConvSearch";
import { Avatar } from "./widgets/Avatar";
import { PointMenu } from "./widgets/Menu";
import { useLongPress } from "./widgets/useLongPress";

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
  // Held by the shell: on phones the list is taken down while a chat covers it.
  search: string;
  setSearch: (text: string) => void;
}

export function matchingConversations(list: Conversation[], q: string): Conversation[] {
  const needle = q.trim().toLowerCase();
  return list.filter((c) => (c.name ?? "").toLowerCase().includes(needle));
}

function ConvRow({ c, selected, onSelect, onMenu }: { c: Conversation; selected: boolean; onSelect: () => void; onMenu: (x: number, y: number) => void }) {
  const longPress = useLongPress(onMenu);
  const onContext = (e: MouseEvent) => {
    e.preventDefault();
    onMenu(e.clientX, e.clientY);
  };
  return (
    <div
      className={`conv-row${selected ? " selected" : ""}`}
      data-conv-id={c.id}
      onClick={onSelect}
      onContextMenu={onContext}
      {...longPress}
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

export function ConvList({ conversations, selectedId, onSelect, reload, search, setSearch }: Props) {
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
      {menu && (
        <PointMenu
          at={menu}
          onClose={() => setMenu(null)}
          items={[
            { label: menu.conv.pinned ? t("conv.unpin") : t("conv.pin"), act: () => flag("pin", !menu.conv.pinned) },
            { label: menu.conv.muted ? t("conv.unmute") : t("conv.mute"), act: () => flag("mute", !menu.conv.muted) },
          ]}
        />
      )}
    </>
  );
}
