// What a message offers: the list's actions (menu, picture, voice, file link, chain, profile),
// its menu with copy, quote, favorite, forward, the assistant and recall, and the forward drawer.
import { useMemo, useRef, useState, type ReactNode, type RefObject } from "react";
import { host, type Conversation, type LocalMessage } from "../../host/bridge";
import type { AiActions } from "../../assistant/useAiActions";
import { BASE } from "../../service/api";
import { type User } from "../../service/session";
import { resolveMediaSrc } from "../../service/uploads";
import { playableSrc } from "../../base/audio";
import { canRecall, favoriteSnapshot, forwardArgs } from "./chatRules";
import type { ComposerPatch } from "./useChatSend";
import { errorMessage } from "../../base/errors";
import { t } from "../../base/i18n";
import type { MessageActions } from "./MessageList";
import { copyText } from "../../widgets/clipboard";
import { menuPosition, type MenuItem } from "../../widgets/Menu";
import { showToast } from "../../widgets/Toast";

export interface MessageActionsArgs {
  convId: string;
  user: User;
  nameOf: (uid: string) => string;
  patch: ComposerPatch;
  inputRef: RefObject<HTMLTextAreaElement | null>;
  audioRef: RefObject<HTMLAudioElement | null>;
  ai: Pick<AiActions, "explain" | "translate">;
  keepNewestInView: () => void;
  addToChain: (chain: LocalMessage) => void;
  onOpenProfile?: (userId: string) => void;
  renderPoll?: (m: LocalMessage) => ReactNode;
}

export interface MessageActionsState {
  // Stable for the memoised list; each call reaches the latest handler.
  actions: MessageActions;
  msgMenu: { m: LocalMessage; left: number; top: number } | null;
  closeMenu: () => void;
  menuItems: (m: LocalMessage) => MenuItem[];
  overlay: string | null;
  closeOverlay: () => void;
  forward: { m: LocalMessage; list: Conversation[] } | null;
  closeForward: () => void;
  forwardTo: (c: Conversation) => Promise<void>;
}

// A tap on a voice message: plays it in the view's one audio element, or stops and rewinds it
// when it is playing already.
export async function toggleVoice(audio: HTMLAudioElement, path: string): Promise<void> {
  const src = await playableSrc(await resolveMediaSrc(path));
  if (audio.src !== src) audio.src = src;
  if (audio.paused) audio.play().catch(() => {});
  else {
    audio.pause();
    audio.currentTime = 0;
  }
}

// A file message's tap: its service address goes to the clipboard for a browser to fetch.
export function copyFileLink(path: string): void {
  void copyText(BASE + path).then((ok) => (ok ? showToast(t("chat.linkCopied")) : window.alert(BASE + path)));
}

export function useMessageActions(a: MessageActionsArgs): MessageActionsState {
  const { convId, user, nameOf, patch, inputRef, audioRef, ai } = a;
  const selfId = user.id;
  const [msgMenu, setMsgMenu] = useState<{ m: LocalMessage; left: number; top: number } | null>(null);
  const [overlay, setOverlay] = useState<string | null>(null);
  const [forward, setForward] = useState<{ m: LocalMessage; list: Conversation[] } | null>(null);

  const playVoice = (path: string) => {
    let audio = audioRef.current;
    if (!audio) audio = audioRef.current = new Audio();
    return toggleVoice(audio, path);
  };

  const liveActions: MessageActions = {
    openMenu: (m, x, y) => setMsgMenu({ m, ...menuPosition(x, y, window.innerWidth, window.innerHeight) }),
    showImage: setOverlay,
    playVoice: (path) => void playVoice(path),
    copyFileLink,
    addToChain: a.addToChain,
    openProfile: (uid) => a.onOpenProfile?.(uid),
    mediaLoaded: a.keepNewestInView,
    renderPoll: a.renderPoll,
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
      renderPoll: (m) => actionsRef.current.renderPoll?.(m) ?? null,
    }),
    [],
  );

  const favorite = async (m: LocalMessage) => {
    try {
      if (await host.isFavorited("message", m.id)) {
        showToast(t("ui.alreadyFav"));
        return;
      }
      const name = m.sender_id === selfId ? user.nickname || user.username : nameOf(m.sender_id);
      await host.addFavorite("message", m.id, convId, favoriteSnapshot(m), name);
      showToast(t("ui.favorited"));
    } catch (e) {
      window.alert(errorMessage(e, t("ui.favFail")));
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
      showToast(t("ui.forwarded"));
      setForward(null);
    } catch (e) {
      window.alert(errorMessage(e, t("ui.forwardFail")));
    }
  };

  const menuItems = (m: LocalMessage): MenuItem[] => {
    const close = () => setMsgMenu(null);
    const items: MenuItem[] = [
      {
        label: t("chat.copy"),
        act: () => {
          close();
          void copyText(m.content).then((ok) => ok && showToast(t("ui.copied")));
        },
      },
      {
        label: t("chat.quote"),
        act: () => {
          patch({ reply: m });
          close();
          inputRef.current?.focus();
        },
      },
      { label: t("ui.favorite"), act: () => (close(), void favorite(m)) },
      { label: t("ui.forward"), act: () => (close(), void openForward(m)) },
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

  return {
    actions,
    msgMenu,
    closeMenu: () => setMsgMenu(null),
    menuItems,
    overlay,
    closeOverlay: () => setOverlay(null),
    forward,
    closeForward: () => setForward(null),
    forwardTo,
  };
}
