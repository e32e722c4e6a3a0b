import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeIpc } from "../testFixtures";
import { setLanguage } from "../base/i18n";
import { askBoot, START_ANSWERS_ID } from "./useBoot";

const bob = {
  id: "c1", type: "single", name: "Bob", unread: 0, last_message_text: "</script><b>hi", last_message_at: null,
  muted: false, pinned: false, memberCount: 2, avatar_url: null,
};
const user = JSON.stringify({ id: "1", username: "alice" });

// The host answering from a stored session, recording what the page asks.
function fakeHost() {
  return installFakeIpc((cmd, args) => {
    switch (cmd) {
      case "kv_get":
        return ({ token: "tk", user } as Record<string, string>)[args.key as string] ?? null;
      case "local_conversations":
        return [bob];
      default:
        return null;
    }
  });
}

function putBlock(text: string) {
  const block = document.createElement("script");
  block.id = START_ANSWERS_ID;
  block.type = "application/json";
  block.textContent = text;
  document.head.append(block);
}

afterEach(() => document.getElementById(START_ANSWERS_ID)?.remove());

describe("the start page's answers", () => {
  beforeEach(() => setLanguage("en-US"));
  const ok = (value: unknown) => ({ ok: true, value });
  const cases = [
    {
      name: "signed in: the user and the stored list, nothing asked but the link",
      block: { signedIn: ok(true), user: ok(user), bootError: ok(null), conversations: ok([bob]) },
      boot: { bootError: "", user: { id: "1" }, conversations: [bob] },
      asked: ["start_ws"],
    },
    {
      name: "signed out, with a store that could not be opened",
      block: { signedIn: ok(false), user: ok(null), bootError: ok("file is not a database") },
      boot: { bootError: "Local database: file is not a database", user: null, conversations: null },
      asked: [],
    },
    {
      name: "a session that could not be read",
      block: { signedIn: { ok: false, value: "database is locked" }, user: ok(null), bootError: ok(null) },
      boot: { bootError: "database is locked", user: null, conversations: null },
      asked: [],
    },
    {
      name: "a stored user that cannot be read",
      block: { signedIn: ok(true), user: ok("{"), bootError: ok("file is not a database") },
      boot: { bootError: expect.not.stringContaining("Local database"), user: null, conversations: null },
      asked: [],
    },
    {
      name: "a token without a user record: signed out, with the link",
      block: { signedIn: ok(true), user: ok(null), bootError: ok(null) },
      boot: { bootError: "", user: null, conversations: null },
      asked: ["start_ws"],
    },
  ];
  it.each(cases)("$name", async ({ block, boot, asked }) => {
    const ipc = fakeHost();
    putBlock(JSON.stringify(block));
    await expect(askBoot()).resolves.toMatchObject(boot);
    expect(ipc.calls.map((c) => c.cmd)).toEqual(asked);
    // Read once: a later start of the shell asks the host.
    expect(document.getElementById(START_ANSWERS_ID)).toBeNull();
  });

  it.each(["", "{", "null", JSON.stringify({ signedIn: true, user: null, bootError: null })])(
    "asks the host when the block is unreadable: %s",
    async (text) => {
      const ipc = fakeHost();
      putBlock(text);
      await expect(askBoot()).resolves.toMatchObject({ bootError: "", user: { id: "1" }, conversations: [bob] });
      expect([...ipc.calls.map((c) => c.cmd)].sort()).toEqual(["boot_error", "kv_get", "kv_get", "local_conversations", "start_ws"]);
    },
  );
});
