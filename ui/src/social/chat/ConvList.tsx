import { useState, type MouseEvent } from "react";
import { host, type Conversation, type MessageHit } from "../../host/bridge";
import { errorMessage } from "../../base/errors";
import { countLabel, t, type TKey } from "../../base/i18n";
import { askConfirm } from "../../widgets/Confirm";
import { listTime } from "../../base/time";
import { useConvSearch } from "./useConvSearch";
import { Avatar } from "../../widgets/Avatar";
import { PointMenu } from "../../widgets/Menu";
import { pressable } from "../../widgets/useLayer";
import { useLongPress } from "../../widgets/useLongPress";

export interface MenuState {
  x: number;
  y: number;
  conv: Conversation;
}

interface Props {
  conversations: Conversation[];
  selectedId: string | null;
  onSelect: (id: string, fromKeyboard?: boolean) => void;
  // A message found by the search opens its chat at that message.
  onOpenHit?: (hit: MessageHit) => void;
  // A conversation taken off the list.
  onDeleted?: (id: string) => void;
  reload: () => void;
  // The first load and sync are still running: no empty state yet.
  loading?: boolean;
  // The service cannot be reached.
  offline?: boolean;
  // Held by the shell: on phones the list is taken down while a chat covers it.
  search: string;
  setSearch: (text: string) => void;
}

// The service writes some previews as English markers ("[poll]"); the list shows them in the
// UI's language. Any other text is the message itself.
const MARKERS: Record<string, TKey> = {
  "[poll]": "chatList.pollTag",
  "[recalled]": "chatList.recalledTag",
  "[burned]": "chatList.burnedTag",
  "[burn after reading]": "chatList.burnTag",
  "[image]": "chat.imageTag",
  "[图片]": "chat.imageTag",
};

export function previewText(text: string | null | undefined): string {
  const key = text ? MARKERS[text] : undefined;
  return key ? t(key) : (text ?? "");
}

export function matchingConversations(list: Conversation[], q: string): Conversation[] {
  const needle = q.trim().toLowerCase();
  return list.filter((c) => (c.name ?? "").toLowerCase().includes(needle));
}

interface RowProps {
  c: Conversation;
  selected: boolean;
  // fromKeyboard: opened with Enter or Space, so the chat's composer takes the focus.
  onSelect: (fromKeyboard: boolean) => void;
  onMenu: (x: number, y: number) => void;
}

function ConvRow({ c, selected, onSelect, onMenu }: RowProps) {
  const longPress = useLongPress(onMenu);
  const onContext = (e: MouseEvent) => {
    e.preventDefault();
    onMenu(e.clientX, e.clientY);
  };
  const keys = pressable(() => onSelect(true));
  return (
    <div
      className={`conv-row${selected ? " selected" : ""}`}
      data-conv-id={c.id}
      onClick={() => onSelect(false)}
      onContextMenu={onContext}
      {...longPress}
      {...keys}
      aria-current={selected ? "true" : undefined}
      onKeyDown={(e) => {
        // The menu key and Shift+F10 open the row's menu, as a right click does.
        if (e.key === "ContextMenu" || (e.key === "F10" && e.shiftKey)) {
          e.preventDefault();
          const box = e.currentTarget.getBoundingClientRect();
          onMenu(box.left + 24, box.bottom - 8);
        } else keys.onKeyDown(e);
      }}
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
        <div className="conv-last">{previewText(c.last_message_text) || " "}</div>
      </div>
      {c.unread > 0 && (
        <span className={`conv-badge${c.muted ? " muted" : ""}`} aria-label={t("ui.unread", { n: c.unread })}>
          {c.unread}
        </span>
      )}
    </div>
  );
}

function HitRow({ hit, onOpen }: { hit: MessageHit; onOpen: () => void }) {
  return (
    <div className="conv-row hit-row" onClick={onOpen} {...pressable(onOpen)}>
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

export function ConvList({ conversations, selectedId, onSelect, onOpenHit, onDeleted, reload, search, setSearch, loading = false, offline = false }: Props) {
  const [menu, setMenu] = useState<MenuState | null>(null);
  const hits = useConvSearch(search);
  const q = search.trim();

  const row = (c: Conversation) => (
    <ConvRow
      key={c.id}
      c={c}
      selected={c.id === selectedId}
      onSelect={(fromKeyboard) => onSelect(c.id, fromKeyboard)}
      onMenu={(x, y) => setMenu({ x, y, conv: c })}
    />
  );

  // Hides the conversation from the list (and the store); a new message brings it back.
  const remove = async (c: Conversation) => {
    setMenu(null);
    if (!(await askConfirm(t("chatList.deleteConfirm", { name: c.name || t("conv.unnamed") }), { action: t("chatList.deleteAction"), danger: true }))) return;
    try {
      await host.deleteConversation(c.id);
    } catch (e) {
      window.alert(errorMessage(e, t("moments.opFail")));
      return;
    }
    onDeleted?.(c.id);
    reload();
  };

  const flag = (f: "pin" | "mute", value: boolean) => {
    const id = menu!.conv.id;
    setMenu(null);
    host.setConvFlag(id, f, value).then(reload, () => {});
  };

  let body;
  if (!q) {
    if (conversations.length) body = conversations.map(row);
    else if (loading) body = <div className="empty-line loading-line">{t("ui.loading")}</div>;
    else body = <div className="empty-line">{t("conv.noConv")}</div>;
  } else {
    const named = matchingConversations(conversations, q);
    body = (
      <>
        {named.length > 0 && (
          <>
            <h2 className="section-label">{countLabel(t("conv.chats"), named.length)}</h2>
            {named.map(row)}
          </>
        )}
        {hits.length > 0 && (
          <>
            <h2 className="section-label">{countLabel(t("conv.messages"), hits.length)}</h2>
            {hits.map((h) => (
              <HitRow
                key={`${h.conv_id}:${h.id}`}
                hit={h}
                onOpen={() => {
                  setSearch("");
                  if (onOpenHit) onOpenHit(h);
                  else onSelect(h.conv_id);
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
      {offline && (
        <div className="connecting-line" role="status">
          {t("ui.connecting")}
        </div>
      )}
      <div className="search-box" role="search">
        <input
          className="search-input"
          aria-label={t("conv.searchPh")}
          placeholder={t("conv.searchPh")}
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
        {q && (
          <button className="search-clear" type="button" aria-label={t("ui.clearSearch")} onClick={() => setSearch("")}>
            ✕
          </button>
        )}
      </div>
      <div className="conv-list" aria-busy={loading && conversations.length === 0}>
        {body}
      </div>
      {menu && (
        <PointMenu
          label={menu.conv.name || t("conv.unnamed")}
          at={menu}
          onClose={() => setMenu(null)}
          items={[
            { label: menu.conv.pinned ? t("conv.unpin") : t("conv.pin"), act: () => flag("pin", !menu.conv.pinned) },
            { label: menu.conv.muted ? t("conv.unmute") : t("conv.mute"), act: () => flag("mute", !menu.conv.muted) },
            { label: t("chatList.delete"), danger: true, act: () => void remove(menu.conv) },
          ]}
        />
      )}
    </>
  );
}
