// Favorites: what the user saved from chats, newest first, each drawn as the chat draws the
// message; a row opens its chat, its menu copies it or removes it.
import { useEffect, useMemo, useRef, useState, type MouseEvent } from "react";
import { host, type LocalMessage } from "../../host/bridge";
import { mediaSrc } from "../../service/uploads";

import type { ChatPeople } from "../chat/chatRules";
import { t } from "../../base/i18n";
import { MessageBody, type MessageActions } from "../chat/MessageList";
import type { DrawProps } from "../../widgets/frame";
import { copyFileLink, toggleVoice } from "../chat/useMessageActions";
import { Avatar } from "../../widgets/Avatar";
import { copyText } from "../../widgets/clipboard";
import { ImageOverlay } from "../../widgets/ImageOverlay";
import { PageHeader } from "../../widgets/PageHeader";
import { Sheet } from "../../widgets/Sheet";
import { copyTextOf, readFavorite, savedDate, senderLabel, snapshotMessage, sourceLabel, type FavoriteRow } from "./meRules";

export function FavoritesScreen({ user, shell }: DrawProps) {
  const [items, setItems] = useState<FavoriteRow[] | null>(null);
  const [menu, setMenu] = useState<FavoriteRow | null>(null);
  const [overlay, setOverlay] = useState<string | null>(null);
  const audio = useRef<HTMLAudioElement | null>(null);

  useEffect(() => {
    let shown = true;
    host.getFavorites().then(
      (list) => shown && setItems(list.map(readFavorite)),
      () => shown && setItems([]),
    );
    return () => {
      shown = false;
      audio.current?.pause();
    };
  }, []);

  const open = (f: FavoriteRow) => {
    if (f.conv_id) shell.openConversation(f.conv_id);
  };

  const actions = useMemo<MessageActions>(
    () => ({
      openMenu: () => {},
      showImage: setOverlay,
      playVoice: (path) => {
        audio.current ??= new Audio();
        void toggleVoice(audio.current, path).catch(() => {});
      },
      copyFileLink,
      // A saved chain is added to in its chat.
      addToChain: (m: LocalMessage) => {
        if (m.conversation_id) shell.openConversation(m.conversation_id);
      },
      openProfile: () => {},
      mediaLoaded: () => {},
    }),
    [shell],
  );
  const people = useMemo<ChatPeople>(() => ({ selfId: user.id, isGroup: false, convName: null, members: [], friends: [] }), [user.id]);

  const remove = async (f: FavoriteRow) => {
    try {
      await host.removeFavorite(f.item_type, f.item_id);
      setItems((list) => (list ?? []).filter((x) => x.id !== f.id));
      setMenu(null);
    } catch {
      window.alert(t("fav.removeFail"));
    }
  };

  const copy = (f: FavoriteRow) => {
    setMenu(null);
    void copyText(copyTextOf(f.snapshot, mediaSrc));
  };

  return (
    <div className="plain-screen favorites">
      <PageHeader title={t("fav.title")} onBack={() => shell.openScreen("me")} />
      <div className="fav-body-list">
        {items === null && <div className="empty-line">…</div>}
        {items?.length === 0 && <div className="empty-line">{t("fav.empty")}</div>}
        {items && items.length > 0 && (
          <ul className="fav-list">
            {items.map((f) => (
              <FavoriteItem key={f.id} f={f} people={people} actions={actions} onOpen={() => open(f)} onMenu={() => setMenu(f)} />
            ))}
          </ul>
        )}
      </div>
      {menu && (
        <Sheet onClose={() => setMenu(null)} className="fav-menu">
          <button type="button" className="menu-item" onClick={() => copy(menu)}>
            {t("chat.copy")}
          </button>
          <button type="button" className="menu-item danger" onClick={() => void remove(menu)}>
            {t("fav.remove")}
          </button>
        </Sheet>
      )}
      {overlay && <ImageOverlay src={overlay} onClose={() => setOverlay(null)} />}
    </div>
  );
}

interface ItemProps {
  f: FavoriteRow;
  people: ChatPeople;
  actions: MessageActions;
  onOpen: () => void;
  onMenu: () => void;
}

function FavoriteItem({ f, people, actions, onOpen, onMenu }: ItemProps) {
  const name = senderLabel(f.sender_name, t);
  const onContext = (e: MouseEvent) => {
    e.preventDefault();
    onMenu();
  };
  // A tap on the message's own controls (play, picture, file) is theirs; elsewhere it opens the chat.
  const onBodyClick = (e: MouseEvent) => {
    if (!(e.target instanceof Element) || !e.target.closest("button,img,a")) onOpen();
  };
  const date = savedDate(f.created_at);
  return (
    <li className="fav-row" data-fav-id={f.id} onContextMenu={onContext}>
      <button type="button" className={`fav-head${f.conv_id ? "" : " inert"}`} disabled={!f.conv_id} onClick={onOpen}>
        <Avatar name={f.sender_name || null} fallbackKey="?" size={40} />
        <span className="fav-who">
          <span className="fav-sender">{name}</span>
          <span className="fav-meta">{date ? `${sourceLabel(f.item_type, t)} · ${date}` : sourceLabel(f.item_type, t)}</span>
        </span>
      </button>
      <button type="button" className="fav-more" aria-label={t("fav.more")} title={t("fav.more")} onClick={onMenu}>
        ···
      </button>
      <div className={`fav-content bubble${f.conv_id ? " linked" : ""}`} onClick={onBodyClick}>
        <MessageBody m={snapshotMessage(f)} chainItems={[]} people={people} actions={actions} />
      </div>
    </li>
  );
}
