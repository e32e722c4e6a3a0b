// The layers of the chat view's own: the forward drawer and the in-chat search. Menus, sheets and
// the image overlay are the shared widgets.
import { useEffect, useRef, useState } from "react";
import type { Conversation, LocalMessage, MessageHit } from "../../host/bridge";
import { avatarColor, avatarLetter } from "../../widgets/avatar";
import { messagePreview } from "./chatRules";
import { t, type TKey } from "../../base/i18n";
import { clockTime, dayLabel } from "../../base/time";
import { pressable, useLayer } from "../../widgets/useLayer";

export function ForwardDrawer({ list, onPick, onClose }: { list: Conversation[]; onPick: (c: Conversation) => void; onClose: () => void }) {
  const box = useRef<HTMLDivElement>(null);
  // The chat view's back handler closes the drawer and the search, in its order.
  const { onKeyDown } = useLayer(box, onClose, { noBack: true });
  return (
    <>
      <div className="menu-backdrop" onClick={onClose} />
      <div ref={box} className="drawer" role="dialog" aria-modal="true" aria-labelledby="forward-title" onKeyDown={onKeyDown}>
        <h2 className="drawer-title" id="forward-title">
          {t("chat.forwardTo")}
        </h2>
        {list.length === 0 ? (
          <div className="empty-line">{t("ui.noConv")}</div>
        ) : (
          list.map((c) => (
            <div key={c.id} className="forward-row" onClick={() => onPick(c)} {...pressable(() => onPick(c))}>
              <div className="avatar" aria-hidden="true" style={{ width: 36, height: 36, minWidth: 36, fontSize: 15, background: avatarColor(c.name || c.id) }}>
                {avatarLetter(c.name)}
              </div>
              <span className="forward-name">{c.name || t("ui.unnamedConv")}</span>
              <span className="forward-send">{t("chat.sendBtn")}</span>
            </div>
          ))
        )}
      </div>
    </>
  );
}

export type SearchKind = "all" | "image" | "voice" | "link";
export const SEARCH_KINDS: [SearchKind, string, TKey][] = [
  ["all", "💬", "chat.kindAll"],
  ["image", "🖼️", "chat.kindImage"],
  ["voice", "🎙️", "chat.kindVoice"],
  ["link", "🔗", "chat.kindLink"],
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
  const box = useRef<HTMLDivElement>(null);
  const layer = useLayer(box, onClose, { noBack: true });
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
    <div ref={box} className="chat-search" role="dialog" aria-modal="true" aria-label={t("chat.searchHistory")} onKeyDown={layer.onKeyDown}>
      <div className="search-bar">
        <button type="button" className="chat-back" aria-label={t("common.back")} onClick={onClose}>
          ‹
        </button>
        <input
          className="search-input"
          autoFocus
          value={text}
          placeholder={t("chat.searchPh")}
          aria-label={t("chat.searchPh")}
          onChange={(e) => setText(e.target.value)}
        />
        {searching && (
          <span className="searching" role="status" aria-label={t("ui.loading")}>
            …
          </span>
        )}
      </div>
      <div className="kind-row">
        {SEARCH_KINDS.map(([k, icon, key]) => {
          return (
            <button key={k} type="button" className={`chip${kind === k ? " active" : ""}`} aria-pressed={kind === k} onClick={() => setKind(k)}>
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
            <div key={h.id} className="search-hit" onClick={() => onJump(h)} {...pressable(() => onJump(h))}>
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

export type { LocalMessage };
