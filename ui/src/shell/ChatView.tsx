// The open conversation: header and menus, the message list, the composer, and the layers they
// open. Messages come only from the local store; everything is sent through the host.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { host, type Conversation, type LocalMessage, type MessageHit, type SendOptions } from "../bridge";
import { useAiActions } from "../assistant/useAiActions";
import { blockUser } from "../social/contacts/contactsApi";
import { BASE, resolveMediaSrc, uploadBlob, type User } from "./api";
import { playableSrc } from "./audio";
import { backStack } from "./back";
import {
  JUMP_STEP,
  JUMP_TRIES,
  MAX_FILE_BYTES,
  PAGE,
  canRecall,
  chatTitle,
  favoriteSnapshot,
  fileExtension,
  fileSizeText,
  forwardArgs,
  makeTypingThrottle,
  memberName,
  senderName,
  voiceSeconds,
  type ChatPeople,
} from "./chatRules";
import { ChatSearch, ForwardDrawer, type SearchKind } from "./ChatLayers";
import { Composer, type ComposerState, type PickKind } from "./Composer";
import { t } from "./i18n";
import { errorMessage, failureText } from "./errors";
import { compressImage } from "./image";
import { MessageList, type MessageActions } from "./MessageList";
import { useChat } from "./useChat";
import { ImageOverlay } from "./widgets/ImageOverlay";
import { MenuCard, menuPosition, type MenuItem } from "./widgets/Menu";
import { InputSheet } from "./widgets/Sheet";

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
}

const KEYBOARD_PX = 150;
const HIGHLIGHT_MS = 2000;
const JUMP_FIRST_MS = 80;
const JUMP_RETRY_MS = 120;
const GEO_TIMEOUT_MS = 6000;

const initialComposer: ComposerState = {
  text: "",
  sending: false,
  emojiOpen: false,
  plusOpen: false,
  expanded: false,
  burn: false,
  recording: false,
  busy: "",
  reply: null,
};

type SheetState = { kind: "location" } | { kind: "chain" } | { kind: "chainItem"; chain: LocalMessage } | null;

interface Recording {
  recorder: MediaRecorder;
  stream: MediaStream;
  chunks: Blob[];
  startedAt: number;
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

  const [composer, setComposer] = useState<ComposerState>(initialComposer);
  const patch = useCallback((p: Partial<ComposerState>) => setComposer((c) => ({ ...c, ...p })), []);
  const composerRef = useRef(composer);
  composerRef.current = composer;

  const [msgMenu, setMsgMenu] = useState<{ m: LocalMessage; left: number; top: number } | null>(null);
  const [chatMenu, setChatMenu] = useState(false);
  const [overlay, setOverlay] = useState<string | null>(null);
  const [forward, setForward] = useState<{ m: LocalMessage; list: Conversation[] } | null>(null);
  const [searchOpen, setSearchOpen] = useState(false);
  const [highlighted, setHighlighted] = useState<number | null>(null);
  const [sheet, setSheet] = useState<SheetState>(null);

  const listRef = useRef<HTMLDivElement>(null);
  const inputRef = useRef<HTMLTextAreaElement>(null);
  const audioRef = useRef<HTMLAudioElement | null>(null);
  const recording = useRef<Recording | null>(null);
  const askingMic = useRef(false);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  const later = useCallback((fn: () => void, ms: number) => {
    const id = setTimeout(() => {
      timers.current.delete(id);
      fn();
    }, ms);
    timers.current.add(id);
  }, []);

  // ---- opening and closing ------------------------------------------------------------------

  // The unread count as the conversation was opened, whatever later reloads of the list say.
  const opened = useRef({ convId, unread: props.unread });
  if (opened.current.convId !== convId) opened.current = { convId, unread: props.unread };
  useEffect(() => {
    patch({ reply: null });
  }, [convId, patch]);

  useEffect(() => {
    const pending = timers.current;
    return () => {
      pending.forEach(clearTimeout);
      pending.clear();
      audioRef.current?.pause();
      const rec = recording.current;
      if (rec) {
        rec.recorder.onstop = null;
        if (rec.recorder.state !== "inactive") rec.recorder.stop();
        rec.stream.getTracks().forEach((tr) => tr.stop());
        recording.current = null;
      }
    };
  }, []);

  // ---- scrolling ------------------------------------------------------------------------------

  // Whether the reader is at the newest message; pictures that finish loading above it push
  // the list down, and it must follow them rather than leave the newest message below the fold.
  const atBottom = useRef(true);
  const scrollToBottom = useCallback(() => {
    const el = listRef.current;
    if (el) el.scrollTop = el.scrollHeight;
    atBottom.current = true;
  }, []);

  // While a search jump is under way (and while its target glows), a longer list keeps the
  // target in the middle instead of snapping to the bottom, which would undo the jump.
  const jumpTarget = useRef<number | null>(null);
  const centre = useCallback((id: number): boolean => {
    const list = listRef.current;
    const el = list?.querySelector<HTMLElement>(`[data-msg-id="${id}"]`);
    if (!list || !el) return false;
    const listBox = list.getBoundingClientRect();
    const box = el.getBoundingClientRect();
    list.scrollTop += box.top + box.height / 2 - (listBox.top + listBox.height / 2);
    return true;
  }, []);

  useLayoutEffect(() => {
    if (jumpTarget.current === null) scrollToBottom();
    else centre(jumpTarget.current);
  }, [messages.length, scrollToBottom, centre]);

  // Panels, the reply bar or a smaller window shrink the list from below; a reader at the newest
  // message keeps seeing it.
  useEffect(() => {
    const el = listRef.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => {
      if (jumpTarget.current === null && atBottom.current) scrollToBottom();
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, [scrollToBottom]);

  useEffect(() => {
    const vv = window.visualViewport;
    if (!vv) return;
    const onResize = () => {
      if (window.innerHeight - vv.height > KEYBOARD_PX) scrollToBottom();
    };
    vv.addEventListener("resize", onResize);
    return () => vv.removeEventListener("resize", onResize);
  }, [scrollToBottom]);

  const loaded = useRef({ count: 0, limit: PAGE });
  loaded.current = { count: messages.length, limit };
  const onScroll = useCallback(() => {
    const el = listRef.current;
    if (!el) return;
    atBottom.current = el.scrollHeight - el.scrollTop - el.clientHeight < 60;
    if (el.scrollTop < 40 && loaded.current.count >= loaded.current.limit) setLimit((n) => n + PAGE);
  }, [setLimit]);

  // ---- typing ---------------------------------------------------------------------------------

  const typing = useMemo(() => makeTypingThrottle(() => host.sendTyping(convId).catch(() => {})), [convId]);
  const setText = useCallback(
    (text: string) => {
      patch({ text });
      typing();
    },
    [patch, typing],
  );

  // ---- sending ----------------------------------------------------------------------------------

  const send = useCallback((content: string, o: SendOptions) => host.sendMessage(convId, content, o), [convId]);

  const sendText = async () => {
    const c = composerRef.current;
    const text = c.text.trim();
    if (!text || c.sending) return;
    const reply = c.reply;
    patch({ sending: true, text: "", emojiOpen: false, plusOpen: false, burn: false, reply: null });
    try {
      await send(text, { replyTo: reply?.id ?? null, burn: c.burn ? true : null });
    } catch {
      patch({ text });
    }
    patch({ sending: false });
  };

  const takeReply = () => {
    const reply = composerRef.current.reply;
    return reply ? reply.id : null;
  };

  const sendMedia = async (busy: string, failKey: string, work: () => Promise<[string, string, string]>) => {
    patch({ busy });
    try {
      const [content, kind, mediaUrl] = await work();
      await send(content, { kind, mediaUrl, replyTo: takeReply() });
      patch({ reply: null });
    } catch (e) {
      window.alert(`${t(failKey)}: ${failureText(e)}`);
    }
    patch({ busy: "" });
  };

  const onPick = (kind: PickKind, file: File) => {
    patch({ plusOpen: false });
    if (kind === "file") {
      if (file.size > MAX_FILE_BYTES) {
        window.alert(t("chat.fileTooBig"));
        return;
      }
      void sendMedia(t("chat.fileUploading"), "chat.imgFail", async () => {
        const url = await uploadBlob(file, "file", fileExtension(file.name));
        return [`${file.name} · ${fileSizeText(file.size)}`, "file", url];
      });
      return;
    }
    void sendMedia(t("chat.imgProcessing"), "chat.imgFail", async () => {
      const url = await uploadBlob(await compressImage(file), "image");
      return [t("chat.imageTag"), "image", url];
    });
  };

  const toggleRecording = async () => {
    const rec = recording.current;
    if (rec) {
      recording.current = null;
      rec.recorder.stop();
      return;
    }
    // A second press while the microphone is still being asked for must not start a second
    // recording.
    if (askingMic.current) return;
    askingMic.current = true;
    let stream: MediaStream;
    try {
      stream = await navigator.mediaDevices.getUserMedia({ audio: true });
    } catch {
      window.alert(t("chat.micDenied"));
      return;
    } finally {
      askingMic.current = false;
    }
    let recorder: MediaRecorder;
    try {
      // No type asked for: the web view records what its platform can (mp4 in WebKitGTK).
      recorder = new MediaRecorder(stream);
    } catch (e) {
      stream.getTracks().forEach((tr) => tr.stop());
      window.alert(`${t("chat.voiceFail")}: ${failureText(e)}`);
      return;
    }
    const next: Recording = { recorder, stream, chunks: [], startedAt: Date.now() };
    recorder.ondataavailable = (e) => {
      if (e.data.size > 0) next.chunks.push(e.data);
    };
    recorder.onstop = () => {
      stream.getTracks().forEach((tr) => tr.stop());
      patch({ recording: false });
      const stoppedAt = Date.now();
      // Shorter than a second is a slip of the finger, not a message (even if it rounds up to 1).
      if (stoppedAt - next.startedAt < 1000) return;
      const seconds = voiceSeconds(next.startedAt, stoppedAt);
      // The recorder decides the container (WebKit records mp4, Chromium webm); keep its word.
      const type = recorder.mimeType || next.chunks[0]?.type || "audio/webm";
      const blob = new Blob(next.chunks, { type });
      void sendMedia(t("chat.voiceSending"), "chat.voiceFail", async () => {
        const url = await uploadBlob(blob, "voice");
        return [String(seconds), "voice", url];
      });
    };
    try {
      recorder.start();
    } catch (e) {
      // A web view without an audio encoder refuses only here; the microphone must not stay on.
      stream.getTracks().forEach((tr) => tr.stop());
      window.alert(`${t("chat.voiceFail")}: ${failureText(e)}`);
      return;
    }
    recording.current = next;
    patch({ recording: true });
  };

  const sendLocation = (label: string, lat: number | null, lng: number | null) =>
    send(JSON.stringify({ label, lat, lng }), { kind: "location" }).catch((e) =>
      window.alert(errorMessage(e, t("moments.opFail"))),
    );

  const onLocation = () => {
    patch({ plusOpen: false });
    if (!("geolocation" in navigator) || !navigator.geolocation) {
      setSheet({ kind: "location" });
      return;
    }
    patch({ busy: t("chat.locating") });
    navigator.geolocation.getCurrentPosition(
      async (pos) => {
        await sendLocation(t("chat.myLoc"), pos.coords.latitude, pos.coords.longitude);
        patch({ busy: "" });
      },
      () => {
        patch({ busy: "" });
        setSheet({ kind: "location" });
      },
      { timeout: GEO_TIMEOUT_MS },
    );
  };

  const sendSimple = (content: string, o: SendOptions) =>
    send(content, o).catch((e) => window.alert(errorMessage(e, t("moments.opFail"))));

  // ---- message actions ------------------------------------------------------------------------

  const playVoice = async (path: string) => {
    let audio = audioRef.current;
    if (!audio) audio = audioRef.current = new Audio();
    const src = await playableSrc(await resolveMediaSrc(path));
    if (audio.src !== src) audio.src = src;
    if (audio.paused) audio.play().catch(() => {});
    else {
      audio.pause();
      audio.currentTime = 0;
    }
  };

  const liveActions: MessageActions = {
    openMenu: (m, x, y) => setMsgMenu({ m, ...menuPosition(x, y, window.innerWidth, window.innerHeight) }),
    showImage: setOverlay,
    playVoice: (path) => void playVoice(path),
    copyFileLink: (path) => {
      navigator.clipboard?.writeText(BASE + path).catch(() => {});
      window.alert(t("chat.linkCopied"));
    },
    addToChain: (chain) => setSheet({ kind: "chainItem", chain }),
    openProfile: (uid) => props.onOpenProfile?.(uid),
    mediaLoaded: () => {
      if (jumpTarget.current === null && atBottom.current) scrollToBottom();
    },
  };
  // The list is drawn again only when its data changes, not on every keystroke in the composer:
  // its callbacks are stable and reach the latest handlers through a ref.
  const actionsRef = useRef(liveActions);
  actionsRef.current = liveActions;
  const actions = useMemo<MessageActions>(
    () => ({
      openMenu: (m, x, y) => actionsRef.current.openMenu(m, x, y),
      showImage: (src) => actionsRef.current.showImage(src),
      playVoice: (path) => actionsRef.current.playVoice(path),
      copyFileLink: (path) => actionsRef.current.copyFileLink(path),
      addToChain: (chain) => actionsRef.current.addToChain(chain),
      openProfile: (uid) => actionsRef.current.openProfile(uid),
      mediaLoaded: () => actionsRef.current.mediaLoaded(),
    }),
    [],
  );

  const ai = useAiActions({
    isGroup,
    messages,
    senderName: (m) => nameOf(m.sender_id),
    unread: opened.current.unread,
    composerText: composer.text,
    applyComposerText: setText,
  });

  const favorite = async (m: LocalMessage) => {
    try {
      if (await host.isFavorited("message", m.id)) {
        window.alert("已在收藏中");
        return;
      }
      const name = m.sender_id === selfId ? user.nickname || user.username : nameOf(m.sender_id);
      await host.addFavorite("message", m.id, convId, favoriteSnapshot(m), name);
      window.alert("已收藏");
    } catch (e) {
      window.alert(errorMessage(e, "收藏失败"));
    }
  };

  const openForward = async (m: LocalMessage) => {
    let list: Conversation[] = [];
    try {
      list = await host.localConversations();
    } catch {
      // An empty drawer says there is nowhere to send it.
    }
    setForward({ m, list });
  };

  const forwardTo = async (c: Conversation) => {
    const m = forward?.m;
    if (!m) return;
    try {
      await host.sendMessage(c.id, m.content, forwardArgs(m));
      window.alert("已转发");
      setForward(null);
    } catch (e) {
      window.alert(errorMessage(e, "转发失败"));
    }
  };

  const messageMenuItems = (m: LocalMessage): MenuItem[] => {
    const close = () => setMsgMenu(null);
    const items: MenuItem[] = [
      { label: t("chat.copy"), act: () => (navigator.clipboard?.writeText(m.content).catch(() => {}), close()) },
      {
        label: t("chat.quote"),
        act: () => {
          patch({ reply: m });
          close();
          inputRef.current?.focus();
        },
      },
      { label: "📌 收藏", act: () => (close(), void favorite(m)) },
      { label: "➡️ 转发", act: () => (close(), void openForward(m)) },
      { label: "🤖 " + t("ai.explain"), act: () => (close(), ai.explain(m)) },
      { label: "🌐 " + t("ai.translate"), act: () => (close(), ai.translate(m)) },
    ];
    if (canRecall(m, selfId)) {
      items.push({
        label: t("chat.recall"),
        danger: true,
        act: () => {
          close();
          host.recallMessage(convId, m.id).catch((e) => window.alert(errorMessage(e, t("chat.recallFail"))));
        },
      });
    }
    return items;
  };

  // ---- chat menu ----------------------------------------------------------------------------------

  const peer = members.find((mb) => mb.user_id !== selfId) ?? null;

  const chatMenuItems: MenuItem[] = [
    { label: "🔍 " + t("chat.searchHistory"), act: () => setSearchOpen(true) },
    {
      label: "📍 " + t(chat.pinned ? "conv.unpin" : "conv.pin"),
      act: () => {
        const next = !chat.pinned;
        host.setConvFlag(convId, "pin", next).then(() => {
          chat.setPinned(next);
          onConversationsChanged();
        }, () => {});
      },
    },
    {
      label: "🧹 " + t("chat.clearHistory"),
      act: () => {
        if (!window.confirm(t("chat.clearHistoryConfirm"))) return;
        host.clearConvHistory(convId).then(
          () => {
            chat.clear();
            onConversationsChanged();
          },
          (e) => window.alert(errorMessage(e, t("moments.opFail"))),
        );
      },
    },
    { label: "🤖 " + t("ai.summarizeUnread"), act: ai.summarizeUnread },
    { label: "🤖 " + t("ai.summarizeConv"), act: ai.summarizeConv },
  ];
  if (isSingle) {
    chatMenuItems.push({
      label: "🚫 " + t("chat.blockFriend"),
      danger: true,
      act: () => {
        if (!peer) return;
        const name = memberName(members, peer.user_id) || convName || t("chat.peer");
        if (!window.confirm(t("chat.blockConfirm", { name }))) return;
        blockUser(peer.user_id).then(
          () => {
            onConversationsChanged();
            onClose();
          },
          (e) => window.alert(errorMessage(e, t("moments.opFail"))),
        );
      },
    });
  }
  const closingFirst = chatMenuItems.map((it) => ({ ...it, act: () => (setChatMenu(false), it.act()) }));

  // ---- search jump --------------------------------------------------------------------------------

  const jumpTo = (hit: MessageHit) => {
    setSearchOpen(false);
    const id = hit.id;
    jumpTarget.current = id;
    if (!messages.some((m) => m.id === id)) setLimit((n) => n + JUMP_STEP);
    const attempt = (tries: number) => {
      if (jumpTarget.current !== id) return;
      if (centre(id)) {
        setHighlighted(id);
        later(() => {
          setHighlighted((h) => (h === id ? null : h));
          if (jumpTarget.current === id) jumpTarget.current = null;
        }, HIGHLIGHT_MS);
        return;
      }
      if (tries + 1 >= JUMP_TRIES) {
        jumpTarget.current = null;
        return;
      }
      setLimit((n) => n + JUMP_STEP);
      later(() => attempt(tries + 1), JUMP_RETRY_MS);
    };
    later(() => attempt(0), JUMP_FIRST_MS);
  };

  const search = useCallback((q: string, kind: SearchKind) => host.searchConvMessages(convId, q, kind), [convId]);

  // ---- back navigation ------------------------------------------------------------------------------

  const layers = useRef<[boolean, () => void][]>([]);
  layers.current = [
    [searchOpen, () => setSearchOpen(false)],
    [msgMenu !== null, () => setMsgMenu(null)],
    [chatMenu, () => setChatMenu(false)],
    [overlay !== null, () => setOverlay(null)],
    [forward !== null, () => setForward(null)],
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
    if (isSingle && peer) props.onOpenProfile?.(peer.user_id);
  };

  return (
    <div className="chat-view">
      <div className="chat-head">
        <button type="button" className="chat-back" onClick={onClose}>
          ‹
        </button>
        <div className="chat-title-box" onClick={titleTap}>
          <div className="chat-title">{props.convType === null ? "…" : chatTitle(convName, isGroup, props.memberCount)}</div>
          {(chat.peerTyping || isGroup) && (
            <div className="chat-hint">{chat.peerTyping ? t("chat.typing") : t("chat.groupInfoHint")}</div>
          )}
        </div>
        <button type="button" className="chat-more" onClick={() => setChatMenu((v) => !v)}>
          ⋮
        </button>
      </div>
      <MessageList
        messages={messages}
        limit={limit}
        people={people}
        user={user}
        highlighted={highlighted}
        actions={actions}
        listRef={listRef}
        onScroll={onScroll}
      />
      <Composer
        state={composer}
        replyName={composer.reply ? nameOf(composer.reply.sender_id) : ""}
        inputRef={inputRef}
        onText={setText}
        onSend={() => void sendText()}
        onMic={() => void toggleRecording()}
        onToggleEmoji={() => patch({ emojiOpen: !composer.emojiOpen, plusOpen: false })}
        onTogglePlus={() => patch({ plusOpen: !composer.plusOpen, emojiOpen: false })}
        onToggleExpanded={() => patch({ expanded: !composer.expanded })}
        onPolish={ai.polish}
        onClearReply={() => patch({ reply: null })}
        onPick={onPick}
        onLocation={onLocation}
        onChain={() => {
          patch({ plusOpen: false });
          setSheet({ kind: "chain" });
        }}
        onToggleBurn={() => patch({ burn: !composer.burn })}
      />
      {chatMenu && <MenuCard items={closingFirst} style={{ top: 70, right: 10 }} onClose={() => setChatMenu(false)} />}
      {msgMenu && (
        <MenuCard items={messageMenuItems(msgMenu.m)} style={{ left: msgMenu.left, top: msgMenu.top }} onClose={() => setMsgMenu(null)} />
      )}
      {overlay && <ImageOverlay src={overlay} onClose={() => setOverlay(null)} />}
      {forward && <ForwardDrawer list={forward.list} onPick={(c) => void forwardTo(c)} onClose={() => setForward(null)} />}
      {searchOpen && (
        <ChatSearch isGroup={isGroup} hitName={nameOf} search={search} onJump={jumpTo} onClose={() => setSearchOpen(false)} />
      )}
      {sheet?.kind === "location" && (
        <InputSheet
          title={t("chat.locManual")}
          max={40}
          action={t("chat.send")}
          onClose={() => setSheet(null)}
          onSubmit={(label) => {
            setSheet(null);
            void sendLocation(label, null, null);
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
            void sendSimple(topic, { kind: "chain" });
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
            void sendSimple(entry, { kind: "chain_item", replyTo: chain.id });
          }}
        />
      )}
      {ai.layers}
    </div>
  );
}
