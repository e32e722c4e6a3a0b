import { act, renderHook } from "@testing-library/react";
import { vi } from "vitest";
import { installFakeIpc } from "../../testFixtures";
import { setLanguage } from "../../base/i18n";
import { useChatMenu, type ChatMenuArgs } from "./useChatMenu";
import { answerConfirmsWith } from "../../widgets/Confirm";

const blockUser = vi.fn<(uid: string) => Promise<boolean>>();
vi.mock("../contacts/contactsApi", () => ({ blockUser: (uid: string) => blockUser(uid) }));

const members = [
  { user_id: "me", username: "alice", nickname: null, avatar_url: null },
  { user_id: "bob", username: "bob", nickname: "Bobby", avatar_url: null },
];

function setUp(over: Partial<ChatMenuArgs> = {}) {
  const args: ChatMenuArgs = {
    convId: "c1",
    convName: "Bob",
    isSingle: true,
    selfId: "me",
    chat: { members, pinned: false, setPinned: vi.fn(), clear: vi.fn() },
    ai: { summarizeUnread: vi.fn(), summarizeConv: vi.fn() },
    openSearch: vi.fn(),
    onConversationsChanged: vi.fn(),
    onClose: vi.fn(),
    ...over,
  };
  const { result } = renderHook(() => useChatMenu(args));
  const pick = (prefix: string) => {
    const item = result.current.items.find((it) => it.label.startsWith(prefix));
    if (!item) throw new Error(`no item ${prefix}`);
    return act(async () => item.act());
  };
  return { args, result, pick };
}

const settle = () => act(async () => {});

beforeEach(() => {
  setLanguage("en-US");
  vi.stubGlobal("alert", vi.fn());
  blockUser.mockReset();
});
afterEach(() => {
  vi.unstubAllGlobals();
  answerConfirmsWith(null);
});

describe("chat menu", () => {
  it("offers blocking only in a one-to-one chat, and every item closes the menu before it acts", async () => {
    expect(setUp({ isSingle: false }).result.current.items.some((it) => it.label.startsWith("🚫"))).toBe(false);
    const { result, pick, args } = setUp();
    expect(result.current.items.map((it) => it.label.slice(0, 2))).toEqual(["🔍", "📍", "🧹", "🤖", "🤖", "🚫"]);
    act(() => result.current.toggle());
    expect(result.current.open).toBe(true);
    await pick("🔍");
    expect(result.current.open).toBe(false);
    expect(args.openSearch).toHaveBeenCalledTimes(1);
  });

  it.each([
    { name: "refused", confirm: false, answer: null, blocked: false, closed: false, alert: null },
    { name: "accepted", confirm: true, answer: "ok", blocked: true, closed: true, alert: null },
    { name: "failed", confirm: true, answer: "fail", blocked: true, closed: false, alert: "HTTP 500" },
  ])("blocks the peer by name only once confirmed, and leaves the chat only on success ($name)", async (c) => {
    const confirm = vi.fn(() => c.confirm);
    answerConfirmsWith(confirm);
    blockUser.mockImplementation(async () => {
      if (c.answer === "fail") throw new Error("HTTP 500");
      return true;
    });
    const { pick, args } = setUp();
    await pick("🚫");
    await settle();
    expect(confirm).toHaveBeenCalledWith(expect.stringContaining('"Bobby"'), { danger: true });
    expect(blockUser.mock.calls).toEqual(c.blocked ? [["bob"]] : []);
    expect(args.onClose).toHaveBeenCalledTimes(c.closed ? 1 : 0);
    expect(args.onConversationsChanged).toHaveBeenCalledTimes(c.closed ? 1 : 0);
    if (c.alert) expect(window.alert).toHaveBeenCalledWith(c.alert);
    else expect(window.alert).not.toHaveBeenCalled();
  });

  it("flips the pin and clears history only once the host has done it", async () => {
    let fail = true;
    const host = installFakeIpc(() => {
      if (fail) throw new Error("offline");
      return null;
    });
    answerConfirmsWith(vi.fn(() => true));
    const { pick, args } = setUp();
    await pick("📍");
    await pick("🧹");
    await settle();
    expect(host.of("set_conv_flag")).toEqual([{ convId: "c1", flag: "pin", value: true }]);
    expect(args.chat.setPinned).not.toHaveBeenCalled();
    expect(args.chat.clear).not.toHaveBeenCalled();
    expect(window.alert).toHaveBeenCalledWith("offline");

    fail = false;
    await pick("📍");
    await pick("🧹");
    await settle();
    expect(args.chat.setPinned).toHaveBeenCalledWith(true);
    expect(args.chat.clear).toHaveBeenCalledTimes(1);
    expect(args.onConversationsChanged).toHaveBeenCalledTimes(2);
  });
});
