import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { vi } from "vitest";
import { fakeShellHost } from "../testFixtures";
import { page } from "../service/session";
import { setLanguage } from "../base/i18n";
import { NOTICE_MS, Shell } from "./Shell";
import { askBoot } from "./useBoot";
import { answerConfirmsWith } from "../widgets/Confirm";

// Several rounds of pending promises: screens and layers the shell loads on first use arrive
// through a dynamic import (already loaded, below), which resolves a few rounds later. No
// timer, so tests on fake timers settle the same way.
const settle = () =>
  act(async () => {
    for (let i = 0; i < 20; i++) await Promise.resolve();
  });
// Loaded before the tests so a first import's compile time never races a check.
beforeAll(async () => {
  await Promise.all([
    import("../social/contacts/ContactsTab"),
    import("../social/contacts/UserProfileSheet"),
    import("../social/me/MeScreen"),
    import("../social/moments/MomentsFeed"),
    import("../social/notifications/NotificationCenter"),
    import("../social/chat/ChatView"),
  ]);
});
const signedIn = { token: "tk", user: JSON.stringify({ id: "1", username: "alice" }) };

beforeEach(() => {
  setLanguage("en-US");
  vi.stubGlobal("fetch", async () => new Response("{}", { status: 404 }));
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  answerConfirmsWith(null);
});

describe("shell", () => {
  it("shows only the error page when the store could not be opened, even with a session", async () => {
    const host = fakeShellHost(signedIn, "file is not a database");
    render(<Shell />);
    await settle();
    expect(document.querySelector(".boot-error")?.textContent).toBe("Local database: file is not a database");
    expect(document.querySelector(".conv-list")).toBeNull();
    expect(host.calls).toContain("start_ws");
  });

  it("asks the start's questions at once and, given their answers, draws the stored list the first time", async () => {
    const bob = {
      id: "c1", type: "single", name: "Bob", unread: 0, last_message_text: "hi", last_message_at: null,
      muted: false, pinned: false, memberCount: 2, avatar_url: null,
    };
    const host = fakeShellHost(signedIn, null, { local_conversations: [bob] });
    const asked = askBoot();
    // All out before the first answer: each one waits for the store to open.
    expect([...host.calls].sort()).toEqual(["boot_error", "kv_get", "kv_get", "local_conversations"]);
    const boot = await asked;
    expect(boot).toMatchObject({ bootError: "", user: { id: "1" }, conversations: [bob] });

    render(<Shell boot={boot} />);
    // Before any answer to the list's own reload has arrived.
    expect(document.querySelector(".conv-list")?.textContent).toContain("Bob");
    expect(document.querySelector(".boot-splash")).toBeNull();
    await settle();
  });

  it("replaces the signed-in layout with the error page when the store turns out damaged", async () => {
    const host = fakeShellHost(signedIn);
    render(<Shell />);
    await settle();
    expect(document.querySelector(".boot-error")).toBeNull();
    await host.emit("db-damaged", "the store is damaged (database disk image is malformed)");
    expect(document.querySelector(".boot-error")?.textContent).toBe(
      "Local database: the store is damaged (database disk image is malformed)",
    );
  });

  it("takes the platform's back button on the sign-in screen too: a toast, then leave on a second press", async () => {
    fakeShellHost({});
    const { unmount } = render(<Shell />);
    await settle();
    expect(screen.getByText("Sign in")).toBeTruthy();
    expect(window.__androidBack?.()).toBe(true);
    await settle();
    expect(screen.getByText("Press back again to exit")).toBeTruthy();
    expect(window.__androidBack?.()).toBe(false);
    unmount();
    expect(window.__androidBack).toBeUndefined();
  });

  it("boots signed out when a token is stored without a user record", async () => {
    const host = fakeShellHost({ token: "tk" });
    render(<Shell />);
    await settle();
    expect(screen.getByText("Sign in")).toBeTruthy();
    expect(host.calls).toContain("start_ws");
  });

  it("reloads the lists on every change notice and stops listening when signed out", async () => {
    const host = fakeShellHost(signedIn);
    const { unmount } = render(<Shell />);
    // The session starts once the first screen is painted (two frames, or a timer).
    await vi.waitFor(() => expect(host.calls).toContain("sync_all"));
    await settle();
    const reloads = () => host.calls.filter((c) => c === "local_conversations").length;
    const before = reloads();
    await host.emit("db-updated");
    expect(reloads()).toBe(before + 1);
    expect(host.listening("db-updated")).toBe(1);
    unmount();
    expect(host.listening("db-updated")).toBe(0);
    expect(host.listening("session-expired")).toBe(0);
    expect(host.listening("admin-notice")).toBe(0);
  });

  it("shows an admin notice without a title as Vorn's for six seconds", async () => {
    vi.useFakeTimers();
    const host = fakeShellHost({});
    render(<Shell />);
    await settle();
    await host.emit("admin-notice", null);
    expect(document.querySelector(".notice-title")?.textContent).toBe("📢 Vorn");
    await act(async () => vi.advanceTimersByTime(NOTICE_MS - 1));
    expect(document.querySelector(".notice-banner")).not.toBeNull();
    await act(async () => vi.advanceTimersByTime(1));
    expect(document.querySelector(".notice-banner")).toBeNull();
  });

  it("ends the session on session-expired: one alert without a reason, one reload", async () => {
    const alerts: string[] = [];
    let reloads = 0;
    page.alert = (t) => alerts.push(t);
    page.reload = () => void reloads++;
    const host = fakeShellHost({});
    render(<Shell />);
    await settle();
    await host.emit("session-expired");
    await settle();
    await host.emit("session-expired");
    await settle();
    expect(alerts).toEqual(["Please sign in first"]);
    expect(reloads).toBe(1);
    expect(host.calls.filter((c) => c === "logout")).toHaveLength(1);
  });

  it("opens a chat just made with a friend as neither group nor one-to-one until the list holds it", async () => {
    const conversations: unknown[] = [];
    const bob = { user_id: "2", username: "bob", nickname: "Bob", avatar_url: null, signature: null, remark: null };
    const host = fakeShellHost(signedIn, null, { local_conversations: conversations, local_friends: [bob] });
    const posted: string[] = [];
    vi.stubGlobal("fetch", async (url: string, init: RequestInit = {}) => {
      if (init.method === "POST") posted.push(`${init.method} ${url.replace(/^https?:\/\/[^/]+/, "")} ${init.body}`);
      return new Response(JSON.stringify({ id: "c9" }), { status: 201 });
    });
    render(<Shell />);
    await settle();
    fireEvent.click(screen.getByTitle("Contacts"));
    await settle();
    fireEvent.click(screen.getByText("Bob").closest("button")!);
    fireEvent.click(screen.getByRole("button", { name: "Message" }));
    await settle();
    expect(posted).toEqual(['POST /api/conversations {"type":"single","member_ids":["2"]}']);
    expect(document.querySelector(".chat-title")?.textContent).toBe("…");
    fireEvent.click(screen.getByText("⋮"));
    expect(screen.queryByText(/Block/)).toBeNull();

    conversations.push({ id: "c9", type: "single", name: "Bob", unread: 0, muted: false, pinned: false, memberCount: 2 });
    await host.emit("db-updated");
    await settle();
    expect(document.querySelector(".chat-title")?.textContent).toBe("Bob");
    expect(screen.getByText(/Block/)).toBeTruthy();
  });

  it("offers signing in again when opening a chat fails for an ended session", async () => {
    const host = fakeShellHost(signedIn, null, {
      local_friends: [{ user_id: "2", username: "bob", nickname: null, avatar_url: null, signature: null, remark: null }],
    });
    vi.stubGlobal("fetch", async () => new Response(JSON.stringify({ error: "unauthorized" }), { status: 401 }));
    const asked: string[] = [];
    answerConfirmsWith((q: string) => (asked.push(q), true));
    render(<Shell />);
    await settle();
    fireEvent.click(screen.getByTitle("Contacts"));
    await settle();
    fireEvent.click(screen.getByText("bob").closest("button")!);
    fireEvent.click(screen.getByRole("button", { name: "Message" }));
    await settle();
    await settle();
    expect(asked).toHaveLength(1);
    expect(host.calls).toContain("logout");
    expect(screen.getByText("Sign in")).toBeTruthy();
  });
});

describe("the conversation list in the shell", () => {
  const conv = { id: "c1", type: "single", name: "Bob", unread: 0, muted: false, pinned: false, memberCount: 2 };

  it("puts a pushed friend request's count on the Contacts tab", async () => {
    const requests: unknown[] = [];
    const host = fakeShellHost(signedIn, null, { local_friend_requests: requests });
    render(<Shell />);
    await settle();
    expect(document.querySelector('[data-screen="contacts"] .tab-badge')).toBeNull();
    requests.push({ id: 9, from_uid: "7", username: "gina", nickname: "Gina", message: "", created_at: "" });
    await host.emit("db-updated");
    await settle();
    expect(document.querySelector('[data-screen="contacts"] .tab-badge')?.textContent).toBe("1");
  });

  it("deletes an open chat from its row's menu once confirmed, closing it", async () => {
    const conversations = [conv];
    const host = fakeShellHost(signedIn, null, { local_conversations: conversations });
    answerConfirmsWith(() => true);
    render(<Shell />);
    await settle();
    const row = () => document.querySelector<HTMLElement>('.conv-row[data-conv-id="c1"]')!;
    fireEvent.click(row());
    await settle();
    expect(document.querySelector(".chat-view")).not.toBeNull();
    fireEvent.contextMenu(row());
    fireEvent.click(screen.getByRole("menuitem", { name: "Delete chat" }));
    await settle();
    expect(host.of("delete_conversation")).toEqual([{ convId: "c1" }]);
    expect(document.querySelector(".chat-view")).toBeNull();
  });

  it("gives the composer the focus when Enter opens a chat, and Esc folds the ＋ panel before closing the chat", async () => {
    fakeShellHost(signedIn, null, { local_conversations: [conv] });
    render(<Shell />);
    await settle();
    fireEvent.keyDown(document.querySelector('.conv-row[data-conv-id="c1"]')!, { key: "Enter" });
    await settle();
    expect(document.activeElement?.tagName).toBe("TEXTAREA");
    fireEvent.click(screen.getByRole("button", { name: "More options" }));
    expect(document.querySelector(".plus-panel")).not.toBeNull();
    fireEvent.keyDown(window, { key: "Escape" });
    await settle();
    expect(document.querySelector(".plus-panel")).toBeNull();
    expect(document.querySelector(".chat-view")).not.toBeNull();
    fireEvent.keyDown(window, { key: "Escape" });
    await settle();
    expect(document.querySelector(".chat-view")).toBeNull();
  });
});

describe("notifications in the shell", () => {
  const unreadItem = { id: 7, kind: "system", title: "Maintenance", text: "", read: false, created_at: "" };

  function notificationService(unread: () => number) {
    const requests: string[] = [];
    vi.stubGlobal("fetch", async (url: string, init: RequestInit = {}) => {
      const req = `${init.method ?? "GET"} ${url.replace(/^https?:\/\/[^/]+/, "")}`;
      requests.push(req);
      const body = req === "GET /api/notifications" ? { notifications: [unreadItem], unread: unread() } : {};
      return new Response(JSON.stringify(body), { status: 200 });
    });
    return requests;
  }
  const row = () => screen.getByRole("button", { name: /Notifications/ });

  it("feeds the Me tab's row from the shell's count, and the centre's reads back into it", async () => {
    let unread = 150;
    const requests = notificationService(() => unread);
    const host = fakeShellHost(signedIn);
    render(<Shell />);
    await settle();
    fireEvent.click(screen.getByTitle("Me"));
    await settle();
    expect(row().querySelector(".me-row-badge")?.textContent).toBe("99+");

    unread = 3;
    await host.emit("admin-notice", { title: "Heads up" });
    await settle();
    expect(requests.filter((r) => r === "GET /api/notifications")).toHaveLength(2);
    expect(row().querySelector(".me-row-badge")?.textContent).toBe("3");

    // A notification the service pushes updates the badge without anything being opened.
    unread = 4;
    await host.emit("notification-new", { id: 8 });
    await settle();
    expect(row().querySelector(".me-row-badge")?.textContent).toBe("4");

    row().focus();
    fireEvent.click(row());
    await settle();
    expect(document.activeElement).toBe(screen.getByRole("dialog", { name: "🔔 Notifications" }));
    fireEvent.click(screen.getByText("Maintenance").closest("button")!);
    await settle();
    // Back closes the centre through the shell's back walk.
    expect(window.__androidBack?.()).toBe(true);
    await settle();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(row().querySelector(".me-row-badge")).toBeNull();
    expect(document.activeElement).toBe(row());
  });

  it.each([
    ["a web address", "https://vorn.example/n", ["https://vorn.example/n"]],
    ["another scheme", "javascript:alert(1)", []],
  ])("opens a notice's %s only when it is one, hiding the banner either way", async (_name, target_url, opens) => {
    const opened: string[] = [];
    vi.stubGlobal("open", (url: string) => (opened.push(url), null));
    const host = fakeShellHost({});
    render(<Shell />);
    await settle();
    await host.emit("admin-notice", { title: "News", text: "Read this", target_url });
    fireEvent.click(screen.getByText("News").closest("button")!);
    expect(opened).toEqual(opens);
    expect(document.querySelector(".notice-banner")).toBeNull();

    await host.emit("admin-notice", { title: "Again", target_url });
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(opened).toEqual(opens);
    expect(document.querySelector(".notice-banner")).toBeNull();
  });
});

describe("moments in the shell", () => {
  it("opens an author's moments from a card; back clears the author, then leaves for the chats", async () => {
    const bob = { id: "2", username: "bob", nickname: "Bob", avatar_url: "" };
    const requests: string[] = [];
    vi.stubGlobal("fetch", async (url: string) => {
      const path = url.replace(/^https?:\/\/[^/]+/, "");
      requests.push(path);
      const body = path.startsWith("/api/moments?")
        ? { moments: [{ id: 3, author: bob, content: "hi", images: [], created_at: "", liked: false, like_count: 0, comment_count: 0 }] }
        : {};
      return new Response(JSON.stringify(body), { status: 200 });
    });
    fakeShellHost(signedIn);
    render(<Shell />);
    await settle();
    fireEvent.click(screen.getByTitle("Moments"));
    await settle();
    expect(screen.getByRole("heading", { name: "Moments" })).toBeTruthy();
    fireEvent.click(screen.getAllByRole("button", { name: "Bob" })[1]);
    await settle();
    expect(screen.getByRole("heading", { name: "Bob" })).toBeTruthy();
    expect(requests.at(-1)).toBe("/api/moments?author=2");

    expect(window.__androidBack?.()).toBe(true);
    await settle();
    expect(screen.getByRole("heading", { name: "Moments" })).toBeTruthy();
    expect(window.__androidBack?.()).toBe(true);
    await settle();
    expect(screen.queryByRole("heading", { name: "Moments" })).toBeNull();

    // The tab opens everybody's moments even after an author was shown.
    fireEvent.click(screen.getByTitle("Moments"));
    await settle();
    fireEvent.click(screen.getAllByRole("button", { name: "Bob" })[1]);
    await settle();
    fireEvent.click(screen.getByTitle("Moments"));
    await settle();
    expect(screen.getByRole("heading", { name: "Moments" })).toBeTruthy();
  });
});
