// A stand-in for the host bridge in component tests: it keeps an AI configuration the way the
// host does (the key stays inside), records every command, and lets the test emit events and
// settle chat requests by hand.
import { act } from "@testing-library/react";
import { installFakeIpc } from "../testFixtures";

export interface StoredAi {
  provider: string;
  base_url: string;
  api_key: string;
  model: string;
}

interface PendingChat {
  messages: { role: string; content: string }[];
  token: string;
  resolve: (v: unknown) => void;
  reject: (e: unknown) => void;
}

export const OPENAI_BASE = "https://api.openai.com/v1";

export function fakeAiHost(stored: Partial<StoredAi> = {}, kv: Record<string, string> = {}) {
  const cfg: StoredAi = { provider: "", base_url: "", api_key: "", model: "", ...stored };
  const chats: PendingChat[] = [];
  const answers: Record<string, () => unknown> = {};

  const publicCfg = () => ({
    provider: cfg.provider,
    base_url: cfg.base_url.trim().replace(/\/+$/, "") || OPENAI_BASE,
    model: cfg.model,
    has_key: cfg.api_key.trim() !== "",
  });

  const ipc = installFakeIpc((cmd, args) => {
    if (answers[cmd]) return answers[cmd]();
    switch (cmd) {
      case "ai_config_get":
        return publicCfg();
      case "ai_config_set": {
        const set = args.cfg as Partial<StoredAi>;
        for (const k of ["provider", "base_url", "api_key", "model"] as const) {
          if (typeof set[k] === "string") cfg[k] = (set[k] as string).trim();
        }
        return publicCfg();
      }
      case "ai_models":
        return ["a-model", "b-model"];
      case "ai_test":
        return { text: "pong" };
      case "ai_chat":
        return new Promise((resolve, reject) =>
          chats.push({ messages: args.messages as PendingChat["messages"], token: args.token as string, resolve, reject }),
        );
      case "kv_get":
        return kv[args.key as string] ?? null;
      case "kv_set":
        kv[args.key as string] = args.value as string;
        return null;
      default:
        return null;
    }
  });

  const { calls, emit } = ipc;
  const called = (cmd: string) => calls.filter((c) => c.cmd === cmd);
  return { cfg, kv, calls, called, chats, answers, emit };
}

export const settle = () => act(async () => {});
