// The scrolling column of messages: day chips, system lines, bubbles by type, quotes and ticks.
// A message body by type is drawn the same way wherever a message shows (favorites too).
import { memo, type KeyboardEvent, type MouseEvent, type ReactNode, type RefObject } from "react";
import type { LocalMessage } from "../../host/bridge";
import type { User } from "../../service/session";
import {
  emojiOnly,
  fileParts,
  locationPoint,
  memberAvatar,
  messagePreview,
  parseLocation,
  senderName,
  shownMemberName,
  type ChatPeople,
} from "./chatRules";
import { t } from "../../base/i18n";
import { clockTime, dayLabel } from "../../base/time";
import { useCachedMedia } from "../../service/useCachedMedia";
import { Avatar } from "../../widgets/Avatar";
import { avatarColor } from "../../widgets/avatar";
import { useLongPress } from "../../widgets/useLongPress";

export interface MessageActions {
  openMenu: (m: LocalMessage, x: number, y: number) => void;
  showImage: (src: string) => void;
  playVoice: (path: string) => void;
  copyFileLink: (path: string) => void;
  addToChain: (chain: LocalMessage) => void;
  openProfile: (userId: string) => void;
  mediaLoaded: () => void;
  renderPoll?: (m: LocalMessage) => ReactNode;
}

interface ListProps {
  messages: LocalMessage[];
  limit: number;
  people: ChatPeople;
  user: User;
  highlighted: number | null;
  actions: MessageActions;
  listRef: RefObject<HTMLDivElement | null>;
  onScroll: () => void;
}

export const MessageList = memo(function MessageList({
  messages,
  limit,
  people,
  user,
  highlighted,
  actions,
  listRef,
  onScroll,
}: ListProps) {
  const byId = new Map(messages.map((m) => [m.id, m]));
  const items: ReactNode[] = [];
  let lastDay = "";
  for (const m of messages) {
    const day = dayLabel(m.created_at);
    if (day !== lastDay) {
      items.push(
        <div key={`day-${m.id}`} className="day-chip">
          {day}
        </div>,
      );
      lastDay = day;
    }
    if (m.burnedAt) {
      items.push(<SysLine key={m.id} m={m} text={t("ui.burned")} />);
    } else if (m.recalledAt) {
      items.push(<SysLine key={m.id} m={m} text={t("chat.recalledBy", { name: senderName(people, m.sender_id) })} />);
    } else if (m.type !== "chain_item") {
      items.push(
        <MessageRow
          key={m.id}
          m={m}
          quoted={m.replyTo != null ? byId.get(m.replyTo) : undefined}
          chainItems={m.type === "chain" ? messages.filter((x) => x.type === "chain_item" && x.replyTo === m.id) : []}
          people={people}
          user={user}
          highlighted={highlighted === m.id}
          actions={actions}
        />,
      );
    }
  }
  return (
    <div className="chat-body" ref={listRef} onScroll={onScroll} role="log" tabIndex={0} aria-label={t("ui.messages")} onKeyDown={listKeys(actions, byId)}>
      {messages.length >= limit && <div className="load-more">{t("chat.loadMore")}</div>}
      {items}
    </div>
  );
});

// The list is one Tab stop: the arrow keys walk its messages, and Enter, the menu key or
// Shift+F10 opens the focused message's menu where its bubble is.
function listKeys(actions: MessageActions, byId: Map<number, LocalMessage>) {
  return (e: KeyboardEvent<HTMLDivElement>) => {
    const list = e.currentTarget;
    const rows = [...list.querySelectorAll<HTMLElement>(".msg[data-msg-id][tabindex]")];
    const at = rows.indexOf(document.activeElement as HTMLElement);
    const go = (i: number) => {
      e.preventDefault();
      rows[Math.max(0, Math.min(rows.length - 1, i))]?.focus();
    };
    if (e.key === "ArrowDown" && rows.length) go(at < 0 ? rows.length - 1 : at + 1);
    else if (e.key === "ArrowUp" && rows.length) go(at < 0 ? rows.length - 1 : at - 1);
    else if (e.key === "Home" && at >= 0) go(0);
    else if (e.key === "End" && at >= 0) go(rows.length - 1);
    else if (at >= 0 && e.target === rows[at] && (e.key === "Enter" || e.key === "ContextMenu" || (e.key === "F10" && e.shiftKey))) {
      e.preventDefault();
      const row = rows[at];
      const m = byId.get(Number(row.dataset.msgId));
      const box = (row.querySelector(".bubble") ?? row).getBoundingClientRect();
      if (m) actions.openMenu(m, box.left + 8, box.bottom - 4);
    }
  };
}

function SysLine({ m, text }: { m: LocalMessage; text: string }) {
  return (
    <div className="msg sys-line" data-msg-id={m.id}>
      {text}
    </div>
  );
}

interface RowProps {
  m: LocalMessage;
  quoted: LocalMessage | undefined;
  chainItems: LocalMessage[];
  people: ChatPeople;
  user: User;
  highlighted: boolean;
  actions: MessageActions;
}

function MessageRow({ m, quoted, chainItems, people, user, highlighted, actions }: RowProps) {
  const own = m.sender_id === people.selfId;
  const longPress = useLongPress((x, y) => actions.openMenu(m, x, y));
  const onContext = (e: MouseEvent) => {
    e.preventDefault();
    actions.openMenu(m, e.clientX, e.clientY);
  };
  // The avatars open a profile for the pointer; keyboard users reach the same profile through the
  // chat's title and the member list, so the avatars are no Tab stops of their own.
  const senderLabel = own ? user.nickname || user.username || "" : shownMemberName(people.members, m.sender_id);
  const avatar = own ? (
    <button type="button" className="msg-avatar" tabIndex={-1} aria-label={t("ui.profileOf", { name: senderLabel })} onClick={() => actions.openProfile(user.id)}>
      <Avatar name={user.nickname || user.username || null} fallbackKey="?" url={user.avatar_url} size={34} />
    </button>
  ) : (
    <button type="button" className="msg-avatar" tabIndex={-1} aria-label={t("ui.profileOf", { name: senderLabel })} onClick={() => actions.openProfile(m.sender_id)}>
      <OtherAvatar people={people} userId={m.sender_id} />
    </button>
  );

  const bubble = (
    <div
      className="bubble"
      onContextMenu={onContext}
      {...longPress}
    >
      {quoted && (
        <div className="quote">
          <b>{senderName(people, quoted.sender_id)}</b>
          <span>{messagePreview(quoted)}</span>
        </div>
      )}
      <MessageBody m={m} chainItems={chainItems} people={people} actions={actions} />
      <div className="bubble-time">{clockTime(m.created_at)}</div>
    </div>
  );

  const cls = `msg${own ? " own" : ""}${m.id < 0 ? " pending" : ""}${highlighted ? " highlight" : ""}`;
  if (own) {
    return (
      <div className={cls} data-msg-id={m.id} tabIndex={-1}>
        <span className="tick" role="img" aria-label={t(m.id < 0 ? "ui.sending" : "ui.sent")}>
          {m.id < 0 ? "⏳" : "✓"}
        </span>
        {bubble}
        {avatar}
      </div>
    );
  }
  return (
    <div className={cls} data-msg-id={m.id} tabIndex={-1}>
      {avatar}
      <div className="msg-col">
        {people.isGroup && <div className="msg-sender">{shownMemberName(people.members, m.sender_id)}</div>}
        {bubble}
      </div>
    </div>
  );
}

function OtherAvatar({ people, userId }: { people: ChatPeople; userId: string }) {
  const name = shownMemberName(people.members, userId);
  const url = memberAvatar(people, userId);
  if (url) return <Avatar name={name} fallbackKey={userId} url={url} size={34} />;
  return (
    <div className="avatar" style={{ width: 34, height: 34, minWidth: 34, fontSize: 14, background: avatarColor(name) }}>
      {name.charAt(0).toUpperCase()}
    </div>
  );
}

function MessageImage({ path, actions }: { path: string; actions: MessageActions }) {
  const addr = useCachedMedia(path) ?? "";
  return (
    <button type="button" className="msg-image-btn" aria-label={t("chat.imageTag")} onClick={() => actions.showImage(addr)}>
      <img className="msg-image" src={addr} alt="" onLoad={actions.mediaLoaded} />
    </button>
  );
}

// A file name may break after its separators (".", "_", "-", spaces), not inside a word.
function breakable(name: string): ReactNode[] {
  return name.split(/(?<=[._\-])/).flatMap((part, i) => (i === 0 ? [part] : [<wbr key={i} />, part]));
}

export interface BodyProps {
  m: LocalMessage;
  chainItems: LocalMessage[];
  people: ChatPeople;
  actions: MessageActions;
}

export function MessageBody({ m, chainItems, people, actions }: BodyProps) {
  if (m.type === "image" && m.mediaUrl) return <MessageImage path={m.mediaUrl} actions={actions} />;
  if (m.type === "voice" && m.mediaUrl) {
    const path = m.mediaUrl;
    return (
      <button type="button" className="msg-voice" onClick={() => actions.playVoice(path)}>
        ▶ {m.content}″
      </button>
    );
  }
  if (m.type === "location") {
    const loc = parseLocation(m.content);
    const point = locationPoint(loc);
    const label = typeof loc?.label === "string" && loc.label ? loc.label : t("chat.myLoc");
    const open = () => {
      if (point) window.open(`geo:${point.lat},${point.lng}`, "_blank");
    };
    return (
      <button type="button" className="msg-location" onClick={open}>
        <span>📍 {label}</span>
        {point && (
          <small>
            {point.lat.toFixed(5)}, {point.lng.toFixed(5)}
          </small>
        )}
      </button>
    );
  }
  if (m.type === "file") {
    const { name, size } = fileParts(m.content);
    const path = m.mediaUrl;
    return (
      <button type="button" className="msg-file" onClick={() => path && actions.copyFileLink(path)}>
        <span className="file-icon">📎</span>
        <span className="file-text">
          <b>{breakable(name)}</b>
          <small>{size}</small>
        </span>
      </button>
    );
  }
  if (m.type === "chain") {
    return (
      <div className="msg-chain">
        <div className="chain-topic">📜 {m.content}</div>
        <ol>
          {chainItems.map((c) => (
            <li key={c.id}>
              {senderName(people, c.sender_id)}: {c.content}
            </li>
          ))}
        </ol>
        <button type="button" className="chain-add" onClick={() => actions.addToChain(m)}>
          ➕ {t("chat.chainAdd")}
        </button>
      </div>
    );
  }
  if (m.type === "poll") {
    return actions.renderPoll ? <>{actions.renderPoll(m)}</> : <div className="msg-poll">📊 #{m.content}</div>;
  }
  return <div className={emojiOnly(m.content) ? "msg-text emoji-big" : "msg-text"}>{m.content}</div>;
}
