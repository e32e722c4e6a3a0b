// Shared by the component and rule tests: a stand-in for the bridge the window shell installs,
// and stored messages with every field the host sends.
import { act } from "@testing-library/react";
import type { HostEvent, LocalMessage } from "./host/bridge";
import type { HostEventName } from "./host/events";
import type { ShellActions } from "./widgets/frame";

export type Args = Record<string, unknown>;

// Installs `window.__VORN_IPC__` answering each command through `answer`; records every call
// and lets the test emit host events by hand.
export function installFakeIpc(answer: (cmd: string, args: Args) => unknown) {
  const handlers = new Map<string, Set<(e: HostEvent) => void>>();
  const calls: { cmd: string; args: Args }[] = [];
  window.__VORN_IPC__ = {
    invoke: async (cmd, args = {}) => {
      calls.push({ cmd, args });
      return answer(cmd, args);
    },
    listen: async (event, handler) => {
      if (!handlers.has(event)) handlers.set(event, new Set());
      handlers.get(event)!.add(handler);
      return () => handlers.get(event)!.delete(handler);
    },
  };
  const emit = (event: HostEventName, payload: unknown = null) =>
    act(async () => handlers.get(event)?.forEach((h) => h({ event, payload })));
  const of = (cmd: string) => calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  const listening = (event: HostEventName) => handlers.get(event)?.size ?? 0;
  return { calls, emit, of, listening };
}

export function localMessage(over: Partial<LocalMessage> = {}): LocalMessage {
  return {
    id: 1,
    conversation_id: "c1",
    sender_id: "me",
    type: "text",
    content: "",
    created_at: "2026-01-01 10:00:00",
    mediaUrl: null,
    replyTo: null,
    recalledAt: null,
    editedAt: null,
    burnAfterReading: false,
    burnedAt: null,
    ...over,
  };
}

// The shell's actions, each call written to `log` as "what:argument".
export function fakeShell() {
  const log: string[] = [];
  const shell: ShellActions = {
    openChatWithUser: (id) => void log.push(`chat:${id}`),
    openConversation: (id) => void log.push(`conv:${id}`),
    openProfile: (id) => void log.push(`profile:${id}`),
    openScreen: (s) => void log.push(`screen:${s}`),
    hasScreen: () => true,
    openMoments: (a) => void log.push(`moments:${a ? a.id : ""}`),
    openLayer: (name, arg) => void log.push(`layer:${name}:${arg ?? ""}`),
    userChanged: (u) => void log.push(`user:${JSON.stringify(u)}`),
    logout: () => void log.push("logout"),
  };
  return { shell, log };
}

// A host for the shell with a stored session (or none): `kv` is its key-value table and `lists`
// answers commands by name (read at each call, so a test may change them); the test emits its
// events by hand.
export function fakeShellHost(kv: Record<string, string>, bootError: string | null = null, lists: Record<string, unknown[]> = {}) {
  const ipc = installFakeIpc((cmd, args) => {
    if (lists[cmd]) return [...lists[cmd]];
    switch (cmd) {
      case "kv_get":
        return kv[args.key as string] ?? null;
      case "boot_error":
        return bootError;
      case "local_conversations":
      case "local_friends":
      case "local_friend_requests":
      case "local_messages":
      case "local_conv_members":
        return [];
      default:
        return null;
    }
  });
  return {
    get calls() {
      return ipc.calls.map((c) => c.cmd);
    },
    of: ipc.of,
    emit: ipc.emit,
    listening: ipc.listening,
  };
}
