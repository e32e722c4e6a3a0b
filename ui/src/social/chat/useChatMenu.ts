// The chat's ⋮ menu: search, pin, clear history, the assistant's two summaries, and blocking the
// peer of a one-to-one chat. Every item closes the menu before it acts.
import { useState } from "react";
import { host, type Member } from "../../host/bridge";
import type { AiActions } from "../../assistant/useAiActions";
import { blockUser } from "../contacts/contactsApi";
import { memberName } from "./chatRules";
import { errorMessage } from "../../base/errors";
import { t } from "../../base/i18n";
import type { ChatData } from "./useChat";
import type { MenuItem } from "../../widgets/Menu";
import { askConfirm } from "../../widgets/Confirm";

export interface ChatMenuArgs {
  convId: string;
  convName: string | null;
  // False also while the conversation's type is not known yet: no block item until it is.
  isSingle: boolean;
  selfId: string;
  chat: Pick<ChatData, "members" | "pinned" | "setPinned" | "clear">;
  ai: Pick<AiActions, "summarizeUnread" | "summarizeConv">;
  openSearch: () => void;
  onConversationsChanged: () => void;
  onClose: () => void;
}

export interface ChatMenu {
  open: boolean;
  toggle: () => void;
  close: () => void;
  items: MenuItem[];
  // The other member of a one-to-one chat, once the members are loaded.
  peer: Member | null;
}

export function useChatMenu(a: ChatMenuArgs): ChatMenu {
  const { convId, convName, isSingle, selfId, chat, ai, onConversationsChanged, onClose } = a;
  const { members } = chat;
  const [open, setOpen] = useState(false);

  const peer = members.find((mb) => mb.user_id !== selfId) ?? null;

  const items: MenuItem[] = [
    { label: "🔍 " + t("chat.searchHistory"), act: a.openSearch },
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
      act: async () => {
        if (!(await askConfirm(t("chat.clearHistoryConfirm"), { danger: true }))) return;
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
    items.push({
      label: "🚫 " + t("chat.blockFriend"),
      danger: true,
      act: async () => {
        if (!peer) return;
        const name = memberName(members, peer.user_id) || convName || t("chat.peer");
        if (!(await askConfirm(t("chat.blockConfirm", { name }), { danger: true }))) return;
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
  const closingFirst = items.map((it) => ({ ...it, act: () => (setOpen(false), it.act()) }));

  return { open, toggle: () => setOpen((v) => !v), close: () => setOpen(false), items: closingFirst, peer };
}
