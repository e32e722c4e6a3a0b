// The open conversation: header and menus, the message list, the composer, and the layers they
// open. Messages come only from the local store; everything is sent through the host. Each job
// has its hook beside this file; this component wires them together and draws.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useAiActions } from "../../assistant/useAiActions";
import type { LocalMessage } from "../../host/bridge";
import { GroupInfoSheet } from "../groups/GroupInfoSheet";
import { PollCard } from "../polls/PollCard";
import type { User } from "../../service/session";
import { backStack } from "../../base/back";
import { chatTitle, firstUnreadId, senderName, type ChatPeople } from "./chatRules";
import { ChatSearch, ForwardDrawer } from "./ChatLayers";
import { Composer } from "./Composer";
import { t } from "../../base/i18n";
import { MessageList } from "./MessageList";
import { useChat } from "./useChat";
import { useChatMenu } from "./useChatMenu";
import { useChatOpening } from "./useChatOpening";
import { useChatScroll } from "./useChatScroll";
import { useChatSend, useComposerState } from "./useChatSend";
import { useMarkRead } from "./useMarkRead";
import { useMessageActions } from "./useMessageActions";
import { useSearchJump } from "./useSearchJump";
import { ImageOverlay } from "../../widgets/ImageOverlay";
import { MenuCard } from "../../widgets/Menu";
import { InputSheet } from "../../widgets/Sheet";

export interface ChatViewProps {
  convId: string;
  convName: string | null;
  // null while the shell's list does not hold the conversation yet (one just created).
  convType: string | null;
  memberCount: number;
  // The conversation's unread count when it was opened (the summary of unread messages uses it).
  unread: number;
  user: User;
  onClose: () => void;
  onConversationsChanged: () => void;
  onOpenProfile?: (userId: string) => void;
  // Whether the user sees the conversation's newest message, as it changes.
  onReading?: (reading: boolean) => void;
  // How the chat was opened (n counts the openings): from the keyboard the composer takes the
  // focus; from a search hit the chat opens at that message.
  opening?: { byKey: boolean; messageId: number | null; n: number };
}

export function ChatView(props: ChatViewProps) {
  const { convId, convName, user, onClose, onConversationsChanged } = props;
  const isGroup = props.convType === "group";
  const isSingle = props.convType === "single";
  const selfId = user.id;
  const chat = useChat(convId, selfId);
  const { messages, limit, setLimit, members, friends } = chat;

  const people: ChatPeople = useMemo(
    () => ({ selfId, isGroup, convName, members, friends }),
    [selfId, isGroup, convName, members, friends],
  );
  const nameOf = useCallback((uid: string) => senderName(people, uid), [people]);

  const { composer, patch, composerRef } = useComposerState();
  const listRef = useRef<HTMLDivElement>(null);
  const inputRef = useRef<HTMLTextAreaElement>(null);

  const opening = useChatOpening(convId, props.unread, patch);
  const jump = useSearchJump({ convId, listRef, messages, setLimit, later: opening.later });
  const scroll = useChatScroll({
    listRef,
    convId,
    jumpTarget: jump.jumpTarget,
    openAt: firstUnreadId(messages, opening.openedUnread, selfId),
    count: messages.length,
    firstId: messages[0]?.id,
    limit,
    setLimit,
  });
  const { release, toNewest } = scroll;
  // A message of one's own just sent (or arriving from another device) is shown, whatever place
  // the chat opened at.
  const newest = messages.length ? messages[messages.length - 1] : null;
  const lastNewest = useRef<number | null>(null);
  useLayoutEffect(() => {
    const was = lastNewest.current;
    lastNewest.current = newest?.id ?? null;
    if (newest && was !== null && newest.id !== was && newest.sender_id === selfId) toNewest();
  }, [newest, selfId, toNewest]);
  const jumpTo = useCallback(
    (hit: { id: number }) => {
      release();
      jump.jumpTo(hit);
    },
    [release, jump],
  );

  // A chat opened from a search hit jumps to it once its messages are there; one opened from the
  // keyboard gives the composer the focus.
  const asked = props.opening;
  const pendingJump = useRef<number | null>(null);
  useEffect(() => {
    pendingJump.current = asked?.messageId ?? null;
    if (asked?.byKey) inputRef.current?.focus();
  }, [asked]);
  useEffect(() => {
    const id = pendingJump.current;
    if (id === null || messages.length === 0) return;
    pendingJump.current = null;
    jumpTo({ id });
  }, [messages, jumpTo]);
  // The service tells the host of the read mark over the real-time link, which syncs the store;
  // until then the shell shows the conversation being read without its count.
  const newestId = messages.length ? messages[messages.length - 1].id : undefined;
  const reading = useMarkRead({ convId, atNewest: scroll.atNewest, unread: props.unread, newestId, onMarked: onConversationsChanged });
  const { onReading } = props;
  useEffect(() => onReading?.(reading), [reading, onReading]);
  const sending = useChatSend({ convId, composerRef, patch, recording: opening.recording });
  const { sheet, setSheet } = sending;

  const ai = useAiActions({
    isGroup,
    messages,
    senderName: (m) => nameOf(m.sender_id),
    unread: opening.openedUnread,
    composerText: composer.text,
    applyComposerText: sending.setText,
  });

  // A poll message's content is its poll's id.
  const renderPoll = useCallback((m: LocalMessage) => <PollCard pollId={Number(m.content)} selfId={selfId} />, [selfId]);
  const [groupOpen, setGroupOpen] = useState(false);
  useEffect(() => setGroupOpen(false), [convId]);

  const msg = useMessageActions({
    convId,
    user,
    nameOf,
    patch,
    inputRef,
    audioRef: opening.audioRef,
    ai,
    keepNewestInView: scroll.keepNewestInView,
    addToChain: (chain) => setSheet({ kind: "chainItem", chain }),
    onOpenProfile: props.onOpenProfile,
    renderPoll,
  });

  const menu = useChatMenu({
    convId,
    convName,
    isSingle,
    selfId,
    chat,
    ai,
    openSearch: () => jump.setSearchOpen(true),
    onConversationsChanged,
    onClose,
  });
  const { peer } = menu;

  // ---- back navigation ------------------------------------------------------------------------------

  const layers = useRef<[boolean, () => void][]>([]);
  layers.current = [
    [jump.searchOpen, () => jump.setSearchOpen(false)],
    [msg.msgMenu !== null, msg.closeMenu],
    [menu.open, menu.close],
    [msg.overlay !== null, msg.closeOverlay],
    [msg.forward !== null, msg.closeForward],
    // The composer's ＋ and emoji panels lie over the chat: Esc folds them before it leaves.
    [composer.plusOpen || composer.emojiOpen, () => patch({ plusOpen: false, emojiOpen: false })],
  ];
  useEffect(() => {
    backStack.register("chat", () => {
      const open = layers.current.find(([isOpen]) => isOpen);
      if (!open) return false;
      open[1]();
      return true;
    });
    return () => backStack.unregister("chat");
  }, []);

  // ---- rendering -------------------------------------------------------------------------------------

  const titleTap = () => {
    if (isGroup) setGroupOpen(true);
    else if (isSingle && peer) props.onOpenProfile?.(peer.user_id);
  };

  return (
    <div className="chat-view">
      <header className="chat-head">
        <button type="button" className="chat-back" aria-label={t("common.back")} onClick={onClose}>
          ‹
        </button>
        <h2 className="chat-title-h">
          <button type="button" className="chat-title-box" onClick={titleTap}>
            <span className="chat-title">{props.convType === null ? "…" : chatTitle(convName, isGroup, props.memberCount)}</span>
            {(chat.peerTyping || isGroup) && (
              <span className="chat-hint">{chat.peerTyping ? t("chat.typing") : t("chat.groupInfoHint")}</span>
            )}
          </button>
        </h2>
        <button
          type="button"
          className="chat-more"
          aria-label={t("ui.chatMenu")}
          aria-haspopup="menu"
          aria-expanded={menu.open}
          onClick={menu.toggle}
        >
          ⋮
        </button>
      </header>
      <MessageList
        messages={messages}
        limit={limit}
        people={people}
        user={user}
        highlighted={jump.highlighted}
        actions={msg.actions}
        listRef={listRef}
        onScroll={scroll.onScroll}
      />
      <Composer
        state={composer}
        replyName={composer.reply ? nameOf(composer.reply.sender_id) : ""}
        inputRef={inputRef}
        onText={sending.setText}
        onSend={() => void sending.sendText()}
        onMic={() => void sending.toggleRecording()}
        onToggleEmoji={() => patch({ emojiOpen: !composer.emojiOpen, plusOpen: false })}
        onTogglePlus={() => patch({ plusOpen: !composer.plusOpen, emojiOpen: false })}
        onToggleExpanded={() => patch({ expanded: !composer.expanded })}
        onPolish={ai.polish}
        onClearReply={() => patch({ reply: null })}
        onPick={sending.onPick}
        onLocation={sending.onLocation}
        onChain={() => {
          patch({ plusOpen: false });
          setSheet({ kind: "chain" });
        }}
        onToggleBurn={() => patch({ burn: !composer.burn })}
      />
      {menu.open && <MenuCard items={menu.items} style={{ top: 70, right: 10 }} onClose={menu.close} label={t("ui.chatMenu")} managed />}
      {msg.msgMenu && (
        <MenuCard
          items={msg.menuItems(msg.msgMenu.m)}
          style={{ left: msg.msgMenu.left, top: msg.msgMenu.top }}
          onClose={msg.closeMenu}
          label={t("ui.messageMenu")}
          managed
        />
      )}
      {msg.overlay && <ImageOverlay src={msg.overlay} onClose={msg.closeOverlay} managed />}
      {msg.forward && <ForwardDrawer list={msg.forward.list} onPick={(c) => void msg.forwardTo(c)} onClose={msg.closeForward} />}
      {jump.searchOpen && (
        <ChatSearch
          isGroup={isGroup}
          hitName={nameOf}
          search={jump.search}
          onJump={jumpTo}
          onClose={() => jump.setSearchOpen(false)}
        />
      )}
      {sheet?.kind === "location" && (
        <InputSheet
          title={t("chat.locManual")}
          max={40}
          action={t("chat.send")}
          onClose={() => setSheet(null)}
          onSubmit={(label) => {
            setSheet(null);
            void sending.sendLocation(label, null, null);
          }}
        />
      )}
      {sheet?.kind === "chain" && (
        <InputSheet
          title={t("chat.chainTitle")}
          max={40}
          action={t("chat.send")}
          onClose={() => setSheet(null)}
          onSubmit={(topic) => {
            setSheet(null);
            void sending.sendSimple(topic, { kind: "chain" });
          }}
        />
      )}
      {sheet?.kind === "chainItem" && (
        <InputSheet
          title={"📜 " + sheet.chain.content}
          max={60}
          placeholder={t("chat.chainPh")}
          action={t("chat.chainAdd")}
          onClose={() => setSheet(null)}
          onSubmit={(entry) => {
            const chain = sheet.chain;
            setSheet(null);
            void sending.sendSimple(entry, { kind: "chain_item", replyTo: chain.id });
          }}
        />
      )}
      {groupOpen && isGroup && (
        <GroupInfoSheet
          convId={convId}
          convName={convName}
          memberCount={props.memberCount}
          members={chat.members}
          selfId={selfId}
          onClose={() => setGroupOpen(false)}
          onCloseChat={onClose}
          onConversationsChanged={onConversationsChanged}
          onOpenProfile={(uid) => props.onOpenProfile?.(uid)}
        />
      )}
      {ai.layers}
    </div>
  );
}
