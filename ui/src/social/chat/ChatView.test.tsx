import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { vi } from "vitest";
import type { LocalMessage } from "../../host/bridge";
import { installFakeIpc, localMessage, type Args } from "../../testFixtures";
import { ChatView } from "./ChatView";
import { setLanguage } from "../../base/i18n";

function msg(id: number, over: Partial<LocalMessage> = {}): LocalMessage {
  return localMessage({
    id,
    sender_id: id % 2 ? "bob" : "me",
    content: `message ${id}`,
    created_at: "2026-12-13T10:00:00Z",
    ...over,
  });
}

// A host whose store holds `stored` (oldest first); commands are recorded with their arguments.
function fakeHost(stored: LocalMessage[], answers: Record<string, (args: Args) => unknown> = {}) {
  return installFakeIpc((cmd, args) => {
    if (answers[cmd]) return answers[cmd](args);
    switch (cmd) {
      case "local_messages":
        return stored.slice(Math.max(0, stored.length - (args.limit as number)));
      case "local_conv_members":
        return [
          { user_id: "me", username: "alice", nickname: null, avatar_url: null },
          { user_id: "bob", username: "bob", nickname: "Bob", avatar_url: null },
        ];
      case "local_conversations":
      case "local_friends":
        return [];
      default:
        return null;
    }
  });
}

const user = { id: "me", username: "alice" };
const settle = () => act(async () => {});
const advance = (ms: number) => act(async () => void vi.advanceTimersByTime(ms));

function open(convType = "single") {
  return render(
    <ChatView
      convId="c1"
      convName="Bob"
      convType={convType}
      memberCount={2}
      unread={0}
      user={user}
      onClose={() => {}}
      onConversationsChanged={() => {}}
    />,
  );
}

const many = (n: number) => Array.from({ length: n }, (_, i) => msg(i + 1));
const input = () => screen.getByPlaceholderText("Type a message…") as HTMLTextAreaElement;

beforeEach(() => {
  setLanguage("en-US");
  vi.stubGlobal("alert", vi.fn());
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("chat view", () => {
  it("pages by 100 while full pages come back, and stops offering more after a short page", async () => {
    const host = fakeHost(many(150));
    open();
    await settle();
    expect(screen.getByText("Pull up for earlier messages")).toBeTruthy();
    const list = document.querySelector(".chat-body") as HTMLElement;
    // The reader's wheel takes the list up to the top.
    fireEvent.wheel(list);
    list.scrollTop = 0;
    fireEvent.scroll(list);
    await settle();
    expect(host.of("local_messages").map((a) => a.limit)).toEqual([100, 200]);
    expect(document.querySelectorAll(".msg")).toHaveLength(150);
    expect(screen.queryByText("Pull up for earlier messages")).toBeNull();
  });

  it("burns an incoming burn-after-reading message once shown, and never own ones", async () => {
    const host = fakeHost([
      msg(1, { burnAfterReading: true }),
      msg(2, { burnAfterReading: true }),
      msg(3, { burnAfterReading: true, burnedAt: "2026-12-13T10:00:09Z" }),
    ]);
    open();
    await settle();
    await host.emit("db-updated");
    expect(host.of("burn_message")).toEqual([{ convId: "c1", msgId: 1 }]);
    expect(screen.getByText("🔥 Message burned")).toBeTruthy();
  });

  it("keeps the peer's typing hint for 3 s after the last notice, for this chat only", async () => {
    vi.useFakeTimers();
    const host = fakeHost([]);
    open();
    await settle();
    await host.emit("peer-typing", { conversation_id: "c2", user_id: "bob" });
    await host.emit("peer-typing", { conversation_id: "c1", user_id: "me" });
    expect(screen.queryByText("typing…")).toBeNull();
    await host.emit("peer-typing", { conversation_id: "c1", user_id: "bob" });
    await advance(2000);
    await host.emit("peer-typing", { conversation_id: "c1", user_id: "bob" });
    await advance(2900);
    expect(screen.getByText("typing…")).toBeTruthy();
    await advance(200);
    expect(screen.queryByText("typing…")).toBeNull();
  });

  it("sends the trimmed text with the reply target and burn toggle, and puts it back on failure", async () => {
    let fail = false;
    const host = fakeHost([msg(1)], {
      send_message: () => {
        if (fail) throw "HTTP 503";
        return null;
      },
    });
    open();
    await settle();
    fireEvent.contextMenu(document.querySelector('[data-msg-id="1"] .bubble')!);
    fireEvent.click(screen.getByText("Quote"));
    expect(document.querySelector(".reply-bar")?.textContent).toContain("message 1");
    fireEvent.click(screen.getByText("＋"));
    fireEvent.click(screen.getByText("Burn after reading"));
    fireEvent.change(input(), { target: { value: "  hello  " } });
    fireEvent.keyDown(input(), { key: "Enter" });
    await settle();
    expect(host.of("send_message")).toEqual([
      { convId: "c1", content: "hello", kind: null, mediaUrl: null, replyTo: 1, burn: true },
    ]);
    expect(input().value).toBe("");
    expect(document.querySelector(".reply-bar")).toBeNull();

    fail = true;
    fireEvent.change(input(), { target: { value: "again" } });
    fireEvent.keyDown(input(), { key: "Enter", shiftKey: true });
    expect(host.of("send_message")).toHaveLength(1);
    fireEvent.click(screen.getByText("Send"));
    await settle();
    expect(host.of("send_message")[1]).toMatchObject({ content: "again", replyTo: null, burn: null });
    expect(input().value).toBe("again");
  });

  it("refuses a file over 20 MiB without uploading it", async () => {
    const fetchSpy = vi.fn();
    vi.stubGlobal("fetch", fetchSpy);
    const host = fakeHost([]);
    open();
    await settle();
    const big = new File(["x"], "big.zip");
    Object.defineProperty(big, "size", { value: 21_000_000 });
    fireEvent.change(document.querySelector('input[data-pick="file"]')!, { target: { files: [big] } });
    await settle();
    expect(window.alert).toHaveBeenCalledWith("File exceeds the 20MB limit");
    expect(fetchSpy).not.toHaveBeenCalled();
    expect(host.of("send_message")).toHaveLength(0);
  });

  it("quotes only messages inside the loaded window, and shows pending ones with ⏳", async () => {
    fakeHost([msg(5, { replyTo: 1 }), msg(6, { replyTo: 5 }), msg(-1, { sender_id: "me", content: "queued" })]);
    open();
    await settle();
    expect(document.querySelector('[data-msg-id="5"] .quote')).toBeNull();
    expect(document.querySelector('[data-msg-id="6"] .quote')?.textContent).toContain("message 5");
    const pending = document.querySelector('[data-msg-id="-1"]')!;
    expect(pending.classList.contains("pending")).toBe(true);
    expect(pending.querySelector(".tick")?.textContent).toBe("⏳");
  });

  it("jumps to a search hit far back by growing the window 200 at a time", async () => {
    vi.useFakeTimers();
    const stored = many(600);
    const host = fakeHost(stored, {
      search_conv_messages: () => [{ id: 100, sender_id: "me", type: "text", content: "message 100", created_at: "2026-12-13T10:00:00Z" }],
    });
    open();
    await settle();
    fireEvent.click(screen.getByText("⋮"));
    fireEvent.click(screen.getByText("🔍 Search chat history"));
    fireEvent.change(screen.getByPlaceholderText("Search messages"), { target: { value: "message 100" } });
    await advance(300);
    fireEvent.click(document.querySelector(".search-hit")!);
    expect(document.querySelector(".chat-search")).toBeNull();
    for (let i = 0; i < 5; i++) await advance(120);
    expect(host.of("local_messages").map((a) => a.limit)).toEqual([100, 300, 500, 700]);
    expect(document.querySelector('[data-msg-id="100"]')?.classList.contains("highlight")).toBe(true);
    await advance(2000);
    expect(document.querySelector('[data-msg-id="100"]')?.classList.contains("highlight")).toBe(false);
  });

  it("closes one layer per back press, newest kind first", async () => {
    fakeHost([msg(1)]);
    open();
    await settle();
    const { backStack } = await import("../../base/back");
    fireEvent.click(screen.getByText("⋮"));
    fireEvent.click(screen.getByText("🔍 Search chat history"));
    fireEvent.contextMenu(document.querySelector('[data-msg-id="1"] .bubble')!);
    act(() => void backStack.run());
    expect(document.querySelector(".chat-search")).toBeNull();
    expect(screen.getByText("Quote")).toBeTruthy();
    act(() => void backStack.run());
    expect(screen.queryByText("Quote")).toBeNull();
    expect(backStack.run()).toBe(false);
  });
});

describe("voice recording", () => {
  // A stand-in for the web view's recorder: records nothing but hands back one chunk of its type.
  class FakeRecorder {
    static failStart = false;
    mimeType = "audio/mp4; codecs=mp4a";
    state = "inactive";
    ondataavailable: ((e: { data: Blob }) => void) | null = null;
    onstop: (() => void) | null = null;
    start() {
      if (FakeRecorder.failStart) throw new Error("The MediaRecorder is unsupported on this platform");
      this.state = "recording";
    }
    stop() {
      this.state = "inactive";
      this.ondataavailable?.({ data: new Blob(["aac"], { type: this.mimeType }) });
      this.onstop?.();
    }
  }

  function setUp() {
    const stopped = vi.fn();
    const stream = { getTracks: () => [{ stop: stopped }] };
    Object.defineProperty(navigator, "mediaDevices", {
      configurable: true,
      value: { getUserMedia: vi.fn(async () => stream) },
    });
    vi.stubGlobal("MediaRecorder", FakeRecorder);
    const uploads: { type: string; url: string }[] = [];
    vi.stubGlobal("fetch", async (url: string, init: RequestInit) => {
      uploads.push({ type: (init.body as Blob).type, url });
      return new Response(JSON.stringify({ url: "/files/v1.m4a" }), { status: 200 });
    });
    const host = fakeHost([], { kv_get: (a) => (a.key === "token" ? "tk" : null) });
    return { stopped, uploads, host };
  }

  const mic = () => fireEvent.click(screen.getByText("🎤"));

  afterEach(() => {
    FakeRecorder.failStart = false;
  });

  it("uploads what the recorder produced, with its type, and sends the whole seconds", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    const { stopped, uploads, host } = setUp();
    open();
    await settle();
    await act(async () => mic());
    expect((screen.getByPlaceholderText("Recording… tap mic to send") as HTMLTextAreaElement).disabled).toBe(true);
    vi.setSystemTime(Date.now() + 2400);
    await act(async () => mic());
    await settle();
    expect(stopped).toHaveBeenCalled();
    expect(uploads).toEqual([{ type: "audio/mp4; codecs=mp4a", url: expect.stringContaining("/api/files?kind=voice") }]);
    expect(host.of("send_message")).toEqual([
      { convId: "c1", content: "2", kind: "voice", mediaUrl: "/files/v1.m4a", replyTo: null, burn: null },
    ]);
  });

  it("drops a recording shorter than a second, even one that rounds up to 1", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    const { stopped, uploads, host } = setUp();
    open();
    await settle();
    await act(async () => mic());
    vi.setSystemTime(Date.now() + 800);
    await act(async () => mic());
    await settle();
    expect(stopped).toHaveBeenCalled();
    expect(uploads).toEqual([]);
    expect(host.of("send_message")).toEqual([]);
    expect(input().disabled).toBe(false);
  });

  it("releases the microphone when the recorder cannot start", async () => {
    const { stopped, uploads } = setUp();
    FakeRecorder.failStart = true;
    open();
    await settle();
    await act(async () => mic());
    expect(stopped).toHaveBeenCalled();
    expect(window.alert).toHaveBeenCalledWith("Failed to send voice: The MediaRecorder is unsupported on this platform");
    expect(input().disabled).toBe(false);
    expect(uploads).toEqual([]);
  });
});
