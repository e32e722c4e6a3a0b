import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { vi } from "vitest";
import type { LocalMessage } from "../host/bridge";
import { setLanguage } from "../base/i18n";
import { localMessage } from "../testFixtures";
import { GROUP_NOTICE_KEY } from "./aiRules";
import { fakeAiHost, settle } from "./testHost";
import { useAiActions, type AiActions, type AiChatContext } from "./useAiActions";
import { answerConfirmsWith } from "../widgets/Confirm";

beforeEach(() => setLanguage("en-US"));
// Loaded before the tests so a first import's compile time never races a check.
beforeAll(async () => {
  await Promise.all([import("./AiPanel"), import("./AiSettings")]);
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  answerConfirmsWith(null);
});

function msgs(n: number, over: Partial<LocalMessage> = {}): LocalMessage[] {
  return Array.from({ length: n }, (_, i) => localMessage({ id: i + 1, sender_id: i % 2 ? "me" : "u2", content: `m${i + 1}`, ...over }));
}

const CONFIGURED = { provider: "openai", api_key: "sk", model: "gpt" };

// Renders the hook the way the chat view does: its layers inside the view, its actions on hand.
function mount(over: Partial<AiChatContext> = {}) {
  const applied: string[] = [];
  const ctx: AiChatContext = {
    isGroup: false,
    messages: msgs(3),
    senderName: (m) => (m.sender_id === "me" ? "You" : "Bob"),
    unread: 0,
    composerText: "",
    applyComposerText: (t) => applied.push(t),
    ...over,
  };
  const ref: { current: AiActions | null } = { current: null };
  function View(props: { ctx: AiChatContext }) {
    const ai = useAiActions(props.ctx);
    ref.current = ai;
    return <div>{ai.layers}</div>;
  }
  const view = render(<View ctx={ctx} />);
  const update = (next: Partial<AiChatContext>) => {
    Object.assign(ctx, next);
    view.rerender(<View ctx={{ ...ctx }} />);
  };
  const run = async (f: (a: AiActions) => void) => {
    await act(async () => f(ref.current!));
    await settle();
    // The panel and the sheet arrive through a dynamic import: let it land.
    await act(() => new Promise<void>((resolve) => setTimeout(resolve, 0)));
  };
  return { run, update, applied, actions: () => ref.current! };
}

const seedText = () => document.querySelector(".ai-bubble")?.textContent ?? null;
const panelTitle = () => document.querySelector(".ai-panel .ai-head-title")?.textContent ?? null;

describe("assistant actions in a chat", () => {
  it.each([
    ["no key", { model: "gpt" }],
    ["no model", { api_key: "sk" }],
  ])("open the settings sheet instead of the panel with %s", async (_n, stored) => {
    const host = fakeAiHost(stored);
    const chat = mount({ composerText: "hello" });
    await chat.run((a) => a.polish());
    expect(document.querySelector(".ai-sheet")).not.toBeNull();
    expect(document.querySelector(".ai-panel")).toBeNull();
    expect(host.called("ai_chat")).toHaveLength(0);
    fireEvent.click(screen.getByText("Cancel"));
    expect(chat.actions().layers).toBeNull();
  });

  it("opens the settings sheet when the configuration cannot be read", async () => {
    const host = fakeAiHost(CONFIGURED);
    host.answers.ai_config_get = () => Promise.reject(new Error("host bridge unavailable"));
    const chat = mount();
    await chat.run((a) => a.summarizeConv());
    expect(document.querySelector(".ai-sheet")).not.toBeNull();
  });

  it.each([
    [3, 10],
    [500, 200],
  ])("summarize unread with %d unread covers the last %d messages", async (unread, n) => {
    fakeAiHost(CONFIGURED);
    const chat = mount({ messages: msgs(300), unread });
    await chat.run((a) => a.summarizeUnread());
    const lines = seedText()!.split("\n\n")[1].split("\n");
    expect(lines).toHaveLength(n);
    expect(lines[0]).toMatch(new RegExp(`: m${300 - n + 1}$`));
    expect(lines[n - 1]).toBe("You: m300");
    expect(panelTitle()).toBe("🤖 Summarize unread");
  });

  it("summarizes the whole loaded chat from the latest messages, and nothing when all are gone", async () => {
    fakeAiHost(CONFIGURED);
    const chat = mount({ messages: msgs(2, { recalledAt: "t" }) });
    await chat.run((a) => a.summarizeConv());
    expect(document.querySelector(".ai-panel")).toBeNull();
    chat.update({ messages: msgs(2) });
    await chat.run((a) => a.summarizeConv());
    expect(seedText()).toBe(
      "Summarize the following chat log in English. List key points and action items as short bullets:\n\nBob: m1\nYou: m2",
    );
    expect(panelTitle()).toBe("🤖 Summarize chat");
  });

  it("asks the group notice once per database, and never for explain or translate", async () => {
    const host = fakeAiHost(CONFIGURED);
    const confirm = vi.fn(() => true);
    answerConfirmsWith(confirm);
    const chat = mount({ isGroup: true });
    await chat.run((a) => a.explain(msgs(1)[0]));
    await chat.run((a) => a.translate(msgs(1)[0]));
    expect(confirm).not.toHaveBeenCalled();
    await chat.run((a) => a.summarizeConv());
    expect(confirm).toHaveBeenCalledTimes(1);
    expect(confirm).toHaveBeenCalledWith(expect.stringContaining("This sends recent messages from this group"), {});
    expect(host.kv[GROUP_NOTICE_KEY]).toBe("1");
    expect(seedText()).toContain("Bob: m1");
    await chat.run((a) => a.summarizeUnread());
    expect(confirm).toHaveBeenCalledTimes(1);
  });

  it("cancels a group summary when the notice is declined, and one-to-one chats never ask", async () => {
    const host = fakeAiHost(CONFIGURED);
    const confirm = vi.fn(() => false);
    answerConfirmsWith(confirm);
    const chat = mount({ isGroup: true });
    await chat.run((a) => a.summarizeUnread());
    expect(document.querySelector(".ai-panel")).toBeNull();
    expect(host.kv[GROUP_NOTICE_KEY]).toBeUndefined();
    chat.update({ isGroup: false });
    await chat.run((a) => a.summarizeUnread());
    expect(confirm).toHaveBeenCalledTimes(1);
    expect(document.querySelector(".ai-panel")).not.toBeNull();
  });

  it("asks again when the flag cannot be read, and goes on when it cannot be stored", async () => {
    const host = fakeAiHost(CONFIGURED);
    host.answers.kv_get = () => Promise.reject("locked");
    host.answers.kv_set = () => Promise.reject("locked");
    const confirm = vi.fn(() => true);
    answerConfirmsWith(confirm);
    const chat = mount({ isGroup: true });
    await chat.run((a) => a.summarizeConv());
    expect(confirm).toHaveBeenCalledTimes(1);
    expect(document.querySelector(".ai-panel")).not.toBeNull();
  });

  it("explains the first 4,000 characters of a message and skips an empty one", async () => {
    fakeAiHost(CONFIGURED);
    const chat = mount();
    await chat.run((a) => a.explain(msgs(1, { content: "" })[0]));
    expect(document.querySelector(".ai-panel")).toBeNull();
    await chat.run((a) => a.explain(msgs(1, { content: "x".repeat(5000) })[0]));
    expect(seedText()).toBe("Explain the meaning and context of the message below:\n\n" + "x".repeat(4000));
    expect(panelTitle()).toBe("🤖 Explain");
  });

  it("polishes the trimmed composer text and applies the answer to the latest composer", async () => {
    const host = fakeAiHost(CONFIGURED);
    const chat = mount({ composerText: "   " });
    await chat.run((a) => a.polish());
    expect(host.called("ai_config_get")).toHaveLength(0);
    chat.update({ composerText: "  make this nicer " });
    await chat.run((a) => a.polish());
    expect(seedText()).toBe(
      "Rewrite the text below so it is clearer and better worded, keeping the original meaning and tone. Output only the rewritten text:\n\nmake this nicer",
    );
    expect(host.called("ai_chat")).toHaveLength(0);
    fireEvent.change(screen.getByPlaceholderText("Type here…"), { target: { value: "go" } });
    fireEvent.click(screen.getByText("Send"));
    await settle();
    await act(async () => host.chats[0].resolve({ text: "Please make this nicer." }));
    fireEvent.click(screen.getByText("Use it"));
    expect(chat.applied).toEqual(["Please make this nicer."]);
    expect(document.querySelector(".ai-panel")).toBeNull();
  });

  it("sees messages loaded after the hook was first rendered", async () => {
    fakeAiHost(CONFIGURED);
    const chat = mount({ messages: msgs(1) });
    const summarize = chat.actions().summarizeConv;
    chat.update({ messages: msgs(4) });
    await act(async () => summarize());
    await settle();
    expect(seedText()!.split("\n\n")[1].split("\n")).toHaveLength(4);
  });
});
