import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { vi } from "vitest";
import { backStack } from "../base/back";
import { setLanguage } from "../base/i18n";
import { AiPanel, type AiPanelProps } from "./AiPanel";
import { fakeAiHost, settle } from "./testHost";

beforeEach(() => setLanguage("en-US"));
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const SEED = [{ role: "user", content: "Rewrite the text below:\n\nhi there" }];
const input = () => screen.getByPlaceholderText("Type here…") as HTMLTextAreaElement;
const sendBtn = () => screen.getByText("Send") as HTMLButtonElement;
const bubbles = () => [...document.querySelectorAll(".ai-bubble")].map((b) => b.textContent);

async function openPanel(props: Partial<AiPanelProps> = {}) {
  const onClose = vi.fn();
  render(<AiPanel title="Polish" seed={SEED} onClose={onClose} {...props} />);
  await settle();
  return onClose;
}

async function type(text: string) {
  fireEvent.change(input(), { target: { value: text } });
  fireEvent.keyDown(input(), { key: "Enter" });
  await settle();
}

describe("assistant panel", () => {
  it("shows the seed and sends nothing until the user sends a text", async () => {
    const host = fakeAiHost();
    await openPanel();
    expect(bubbles()).toEqual([SEED[0].content]);
    expect(sendBtn().disabled).toBe(true);
    fireEvent.change(input(), { target: { value: "   " } });
    fireEvent.keyDown(input(), { key: "Enter" });
    fireEvent.click(sendBtn());
    await settle();
    expect(host.called("ai_chat")).toHaveLength(0);

    await type(" go ");
    expect(host.called("ai_chat")).toHaveLength(1);
    expect(host.chats[0].messages).toEqual([SEED[0], { role: "user", content: "go" }]);
    expect(input().value).toBe("");
  });

  it("puts the system prompt first and makes a new token for every request", async () => {
    const host = fakeAiHost();
    await openPanel({ system: "Be brief." });
    await type("one");
    expect(host.chats[0].messages[0]).toEqual({ role: "system", content: "Be brief." });
    await act(async () => host.chats[0].resolve({ text: "first" }));
    await type("two");
    expect(host.chats[1].messages.map((m) => m.content)).toEqual(["Be brief.", SEED[0].content, "one", "first", "two"]);
    expect(host.chats[0].token).toMatch(/^ai[0-9a-z]+$/);
    expect(host.chats[1].token).not.toBe(host.chats[0].token);
  });

  it("streams only its own request's pieces and shows the answer once", async () => {
    const host = fakeAiHost();
    await openPanel();
    await type("go");
    expect(screen.getByText("Thinking…")).toBeTruthy();
    expect(sendBtn().disabled).toBe(true);
    const token = host.chats[0].token;
    await host.emit("ai-delta", { token, text: "Hel" });
    await host.emit("ai-delta", { token: "ai-other", text: "XX" });
    await host.emit("ai-delta", { token, text: "lo" });
    expect(document.querySelector(".ai-streamed")?.textContent).toBe("Hello");
    expect(screen.queryByText("Thinking…")).toBeNull();

    await act(async () => host.chats[0].resolve({ text: "Hello" }));
    // A piece that trails the answer must not bring the streamed bubble back.
    await host.emit("ai-delta", { token, text: "!" });
    expect(bubbles()).toEqual([SEED[0].content, "go", "Hello"]);
    expect(document.querySelector(".ai-streamed")).toBeNull();
  });

  it("keeps what streamed when the request fails and shows the provider's words", async () => {
    const host = fakeAiHost();
    await openPanel();
    await type("go");
    await host.emit("ai-delta", { token: host.chats[0].token, text: "partial" });
    await act(async () => host.chats[0].reject({ code: "rate", detail: "Too many requests" }));
    expect(document.querySelector(".ai-streamed")?.textContent).toBe("partial");
    expect(document.querySelector(".ai-error")?.textContent).toBe("Too many requests");
    expect(screen.queryByText("Copy")).toBeNull();
    fireEvent.change(input(), { target: { value: "again" } });
    expect(sendBtn().disabled).toBe(false);
  });

  it("offers copy and use-it for the last answer; use-it applies and closes", async () => {
    const host = fakeAiHost();
    const writeText = vi.fn(async () => {});
    vi.stubGlobal("navigator", { ...navigator, clipboard: { writeText } });
    const onApply = vi.fn();
    const onClose = await openPanel({ onApply });
    expect(screen.queryByText("Use it")).toBeNull();
    await type("go");
    await act(async () => host.chats[0].resolve({ text: "Better words" }));
    fireEvent.click(screen.getByText("Copy"));
    expect(writeText).toHaveBeenCalledWith("Better words");
    fireEvent.click(screen.getByText("Use it"));
    expect(onApply).toHaveBeenCalledWith("Better words");
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("has no use-it without an apply action, and Shift+Enter does not send", async () => {
    const host = fakeAiHost();
    await openPanel();
    fireEvent.change(input(), { target: { value: "line" } });
    fireEvent.keyDown(input(), { key: "Enter", shiftKey: true });
    await settle();
    expect(host.called("ai_chat")).toHaveLength(0);
    fireEvent.click(sendBtn());
    await settle();
    await act(async () => host.chats[0].resolve({ text: "ok" }));
    expect(screen.getByText("Copy")).toBeTruthy();
    expect(screen.queryByText("Use it")).toBeNull();
  });

  it("closes on back while open and leaves the back walk when gone", async () => {
    fakeAiHost();
    const onClose = await openPanel();
    expect(backStack.run()).toBe(true);
    expect(onClose).toHaveBeenCalledTimes(1);
    cleanup();
    expect(backStack.run()).toBe(false);
  });
});
