// The only way the web UI reaches the host: named commands and named events over the object the
// window shell (or a test page) installs before any script runs.

export interface HostEvent<T = unknown> {
  event: string;
  payload: T;
}

export type Unlisten = () => void;

export interface VornIpc {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (e: HostEvent) => void): Promise<Unlisten>;
}

declare global {
  interface Window {
    __VORN_IPC__?: VornIpc;
  }
}

function ipc(): VornIpc {
  const bridge = window.__VORN_IPC__;
  if (!bridge) throw new Error("host bridge unavailable");
  return bridge;
}

// Rejects with the host's error value unchanged (a text for most commands).
export function invoke<T>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  try {
    return ipc().invoke(cmd, args ?? {}) as Promise<T>;
  } catch (e) {
    return Promise.reject(e);
  }
}

export function listen<T>(event: string, handler: (e: HostEvent<T>) => void): Promise<Unlisten> {
  try {
    return ipc().listen(event, handler as (e: HostEvent) => void);
  } catch (e) {
    return Promise.reject(e);
  }
}

// Host records, with the member names the store answers with.
export interface Conversation {
  id: string;
  type: string;
  name: string | null;
  unread: number;
  last_message_text: string | null;
  last_message_at: string | null;
  muted: boolean;
  pinned: boolean;
  memberCount: number;
  avatar_url: string | null;
}

export interface LocalMessage {
  id: number;
  conversation_id: string;
  sender_id: string;
  type: string;
  content: string;
  created_at: string;
  mediaUrl: string | null;
  replyTo: number | null;
  recalledAt: string | null;
  editedAt: string | null;
  burnAfterReading: boolean;
  burnedAt: string | null;
}

export interface MessageHit {
  id: number;
  conv_id: string;
  conv_name: string | null;
  content: string;
  created_at: string;
  [more: string]: unknown;
}

export interface Friend {
  user_id: string;
  username: string;
  nickname: string | null;
  avatar_url: string | null;
  signature: string | null;
  remark: string | null;
}

export interface FriendRequest {
  id: number;
  from_uid: string;
  username: string;
  nickname: string | null;
  message: string | null;
  created_at: string;
}

export interface Member {
  user_id: string;
  username: string;
  nickname: string | null;
  avatar_url: string | null;
}

export interface Favorite {
  item_type: string;
  item_id: number;
  [more: string]: unknown;
}

export interface UpdateInfo {
  available: boolean;
  version?: string;
  notes?: string;
}

export interface AiConfigInput {
  provider?: string;
  base_url?: string;
  model?: string;
  api_key?: string;
}

export interface AiMessage {
  role: string;
  content: string;
}

export interface SendOptions {
  kind?: string | null;
  mediaUrl?: string | null;
  replyTo?: number | null;
  burn?: boolean | null;
}

// One wrapper per host command, with the argument names the host reads.
export const host = {
  kvSet: (key: string, value: string) => invoke<null>("kv_set", { key, value }),
  kvGet: (key: string) => invoke<string | null>("kv_get", { key }),
  bootError: () => invoke<string | null>("boot_error"),
  syncAll: () => invoke<null>("sync_all"),
  useUser: (uid: string) => invoke<null>("use_user", { uid }),
  localConversations: () => invoke<Conversation[]>("local_conversations"),
  localMessages: (convId: string, limit: number | null) => invoke<LocalMessage[]>("local_messages", { convId, limit }),
  sendMessage: (convId: string, content: string, o: SendOptions = {}) =>
    invoke<LocalMessage>("send_message", {
      convId,
      content,
      kind: o.kind ?? null,
      mediaUrl: o.mediaUrl ?? null,
      replyTo: o.replyTo ?? null,
      burn: o.burn ?? null,
    }),
  editMessage: (convId: string, msgId: number, content: string) =>
    invoke<null>("edit_message", { convId, msgId, content }),
  burnMessage: (convId: string, msgId: number) => invoke<null>("burn_message", { convId, msgId }),
  recallMessage: (convId: string, msgId: number) => invoke<null>("recall_message", { convId, msgId }),
  sendTyping: (convId: string) => invoke<null>("send_typing", { convId }),
  searchMessages: (q: string) => invoke<MessageHit[]>("search_messages", { q }),
  searchConvMessages: (convId: string, q: string, kind: string) =>
    invoke<MessageHit[]>("search_conv_messages", { convId, q, kind }),
  clearConvHistory: (convId: string) => invoke<number>("clear_conv_history", { convId }),
  /** Deletes the conversation and its messages from this device; a newer message brings it back. */
  deleteConversation: (convId: string) => invoke<null>("delete_conversation", { convId }),
  downloadMedia: (url: string) => invoke<null>("download_media", { url }),
  getCachedMedia: (url: string) => invoke<string | null>("get_cached_media", { url }),
  clearMediaCache: () => invoke<null>("clear_media_cache"),
  mediaCacheSize: () => invoke<number>("media_cache_size"),
  addFavorite: (itemType: string, itemId: number, convId: string | null, snapshot: string, senderName: string) =>
    invoke<null>("add_favorite", { itemType, itemId, convId, snapshot, senderName }),
  removeFavorite: (itemType: string, itemId: number) => invoke<null>("remove_favorite", { itemType, itemId }),
  isFavorited: (itemType: string, itemId: number) => invoke<boolean>("is_favorited", { itemType, itemId }),
  getFavorites: () => invoke<Favorite[]>("get_favorites"),
  aiConfigGet: () => invoke<Record<string, unknown>>("ai_config_get"),
  aiConfigSet: (cfg: AiConfigInput) => invoke<Record<string, unknown>>("ai_config_set", { cfg }),
  aiModels: () => invoke<string[]>("ai_models"),
  aiChat: (messages: AiMessage[], token: string, model: string | null) =>
    invoke<{ text: string; [more: string]: unknown }>("ai_chat", { messages, token, model }),
  aiTest: () => invoke<{ text: string; [more: string]: unknown }>("ai_test"),
  localFriends: () => invoke<Friend[]>("local_friends"),
  localFriendRequests: () => invoke<FriendRequest[]>("local_friend_requests"),
  localConvMembers: (convId: string) => invoke<Member[]>("local_conv_members", { convId }),
  sendFriendRequest: (toUid: string, message: string) => invoke<null>("send_friend_request", { toUid, message }),
  respondFriendRequest: (reqId: number, accept: boolean) =>
    invoke<null>("respond_friend_request", { reqId, accept }),
  setConvFlag: (convId: string, flag: "pin" | "mute", value: boolean) =>
    invoke<null>("set_conv_flag", { convId, flag, value }),
  logout: () => invoke<null>("logout"),
  startWs: () => invoke<null>("start_ws"),
  stopWs: () => invoke<null>("stop_ws"),
  checkUpdate: () => invoke<UpdateInfo>("check_update"),
  doUpdate: () => invoke<null>("do_update"),
};
