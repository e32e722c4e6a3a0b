import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { onToast } from "../../widgets/Toast";
import { vi } from "vitest";
import type { Friend, FriendRequest } from "../../host/bridge";
import { setLanguage } from "../../base/i18n";
import { fakeShell, installFakeIpc, type Args } from "../../testFixtures";
import { answerConfirmsWith } from "../../widgets/Confirm";
import { BlockedList } from "./BlockedList";
import { ContactsTab } from "./ContactsTab";
import { UserProfileSheet } from "./UserProfileSheet";

const friend = (id: string, username: string, nickname: string | null = null): Friend => ({
  user_id: id,
  username,
  nickname,
  avatar_url: null,
  signature: null,
  remark: null,
});
const request: FriendRequest = { id: 9, from_uid: "7", username: "gina", nickname: "Gina", message: "", created_at: "" };

function fakeHost(lists: { friends?: Friend[]; requests?: FriendRequest[] }, answers: Record<string, (a: Args) => unknown> = {}) {
  return installFakeIpc((cmd, args) => {
    if (answers[cmd]) return answers[cmd](args);
    if (cmd === "local_friends") return lists.friends ?? [];
    if (cmd === "local_friend_requests") return lists.requests ?? [];
    return null;
  });
}

// Service answers by path; every request is recorded.
type Answer = [number, unknown];
function fakeService(answer: (path: string, init: RequestInit) => Answer | Promise<Answer>) {
  const requests: { path: string; method: string; body: unknown }[] = [];
  vi.stubGlobal("fetch", async (url: string, init: RequestInit = {}) => {
    const path = url.replace(/^https?:\/\/[^/]+/, "");
    requests.push({ path, method: init.method ?? "GET", body: init.body ? JSON.parse(String(init.body)) : undefined });
    const [status, body] = await answer(path, init);
    return new Response(JSON.stringify(body), { status });
  });
  return requests;
}

// The shared fake shell, with its log at hand.
const shell = () => {
  const { shell: actions, log } = fakeShell();
  return Object.assign(actions, { log });
};

const settle = () => act(async () => {});
const user = { id: "1", username: "alice" };
const alerts: string[] = [];
// Short successes show as a fading toast, not as an alert.
const toasts: string[] = [];
let stopToasts = () => {};

beforeEach(() => {
  setLanguage("en-US");
  alerts.length = 0;
  toasts.length = 0;
  stopToasts();
  stopToasts = onToast((text) => toasts.push(text));
  vi.stubGlobal("alert", (t: string) => alerts.push(t));
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  answerConfirmsWith(null);
});

// A host command that answers only when the test lets it.
function held() {
  let release: () => void = () => {};
  const answer = () => new Promise((r) => (release = () => r(null)));
  return { answer, release: () => release() };
}

describe("contacts tab", () => {
  it("shows New Friends only with requests, and an answer reloads both lists", async () => {
    const host = fakeHost({ requests: [request] });
    render(<ContactsTab user={user} shell={shell()} />);
    await settle();
    expect(screen.getByText("New friends (1)")).toBeTruthy();
    expect(screen.getByText("Gina")).toBeTruthy();
    const loads = host.of("local_friends").length;
    fireEvent.click(screen.getByRole("button", { name: "Accept" }));
    await settle();
    expect(host.of("respond_friend_request")).toEqual([{ reqId: 9, accept: true }]);
    expect(host.of("local_friends").length).toBe(loads + 1);

    cleanup();
    fakeHost({});
    render(<ContactsTab user={user} shell={shell()} />);
    await settle();
    expect(screen.queryByText(/New friends/)).toBeNull();
    expect(screen.getByText("No friends yet — search for a username to add one")).toBeTruthy();
  });

  it("answers a request and asks a user once however often pressed, and marks the asked one as sent", async () => {
    const respond = held();
    const send = held();
    const host = fakeHost({ requests: [request] }, { respond_friend_request: respond.answer, send_friend_request: send.answer });
    fakeService(() => [200, { users: [{ id: "5", username: "wangwu", nickname: "王五" }] }]);
    render(<ContactsTab user={user} shell={shell()} />);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Accept" }));
    fireEvent.click(screen.getByRole("button", { name: "Accept" }));
    fireEvent.click(screen.getByRole("button", { name: "Decline" }));
    respond.release();
    await settle();
    expect(host.of("respond_friend_request")).toEqual([{ reqId: 9, accept: true }]);

    fireEvent.change(screen.getByPlaceholderText("Username / nickname / phone"), { target: { value: "wang" } });
    fireEvent.click(screen.getByRole("button", { name: "Search" }));
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Add" }));
    fireEvent.click(screen.getByRole("button", { name: "Add" }));
    send.release();
    await settle();
    expect(host.of("send_friend_request")).toEqual([{ toUid: "5", message: "" }]);
    expect(screen.getByRole("status").textContent).toBe("Sent");
    expect(screen.queryByRole("button", { name: "Add" })).toBeNull();
  });

  it("puts the add-friend field first and focuses it when the header's ＋ asks", async () => {
    fakeHost({ requests: [request], friends: [friend("2", "bob", "Bob")] });
    const { rerender } = render(<ContactsTab user={user} shell={shell()} addFriend={0} />);
    await settle();
    const sections = [...document.querySelectorAll(".contacts-body > section")].map((el) => el.getAttribute("aria-label"));
    expect(sections).toEqual(["Add friend", "New friends", "My friends"]);
    const field = screen.getByPlaceholderText("Username / nickname / phone");
    expect(document.activeElement).not.toBe(field);
    rerender(<ContactsTab user={user} shell={shell()} addFriend={1} />);
    expect(document.activeElement).toBe(field);
  });

  it("opens the nearby screen from its entry", async () => {
    fakeHost({});
    const actions = shell();
    render(<ContactsTab user={user} shell={actions} />);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: /Nearby/ }));
    expect(actions.log).toEqual(["screen:nearby"]);
  });

  it("reloads on every change notice", async () => {
    const friends: Friend[] = [];
    const host = fakeHost({ friends });
    render(<ContactsTab user={user} shell={shell()} />);
    await settle();
    friends.push(friend("2", "bob", "Bob"));
    await host.emit("db-updated");
    await settle();
    expect(screen.getByText("Bob")).toBeTruthy();
  });

  it("picks in builder mode without opening the card; outside it a tap opens the card", async () => {
    fakeHost({ friends: [friend("2", "bob", "Bob"), friend("3", "zhang", "张三")] });
    const s = shell();
    render(<ContactsTab user={user} shell={s} />);
    await settle();
    // Two index groups give an index bar.
    expect(document.querySelector(".index-bar")).not.toBeNull();
    fireEvent.click(screen.getByText("Start a group chat"));
    const bob = () => screen.getByText("Bob").closest("button")!;
    fireEvent.click(bob());
    expect(bob().getAttribute("aria-pressed")).toBe("true");
    expect(screen.getByText("1 selected")).toBeTruthy();
    expect(document.querySelector(".friend-card")).toBeNull();
    fireEvent.click(bob());
    expect(bob().getAttribute("aria-pressed")).toBe("false");
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(document.querySelector(".check")).toBeNull();
    fireEvent.click(bob());
    expect(document.querySelector(".friend-card")?.textContent).toContain("Bob");
    fireEvent.click(screen.getByRole("button", { name: "Message" }));
    expect(s.log).toEqual(["chat:2"]);
    expect(document.querySelector(".friend-card")).toBeNull();
  });

  it("searches by phone for 8-20 digits and by name otherwise; one letter clears the results", async () => {
    const host = fakeHost({});
    const requests = fakeService((path) =>
      path.startsWith("/api/users/search") ? [200, { users: [{ id: "5", username: "dave", nickname: "" }] }] : [200, {}],
    );
    render(<ContactsTab user={user} shell={shell()} />);
    await settle();
    const box = screen.getByPlaceholderText("Username / nickname / phone");
    fireEvent.change(box, { target: { value: " da " } });
    fireEvent.keyDown(box, { key: "Enter" });
    await settle();
    expect(screen.getByText("@dave")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Add" }));
    await settle();
    expect(host.of("send_friend_request")).toEqual([{ toUid: "5", message: "" }]);
    expect(toasts).toEqual(["Friend request sent"]);
    expect(alerts).toEqual([]);

    fireEvent.change(box, { target: { value: "d" } });
    fireEvent.click(screen.getByRole("button", { name: "Search" }));
    await settle();
    expect(screen.queryByText("@dave")).toBeNull();
    expect(screen.getByText("Enter at least 2 characters")).toBeTruthy();

    fireEvent.change(box, { target: { value: " 13800000009 " } });
    fireEvent.click(screen.getByRole("button", { name: "Search" }));
    await settle();
    expect(requests.map((r) => [r.method, r.path, r.body])).toEqual([
      ["GET", "/api/users/search?q=da", undefined],
      ["POST", "/api/users/by-phone", { phone: "13800000009" }],
    ]);
    expect(screen.getByText("No user found")).toBeTruthy();
  });

  it("shows a failed search as the error line, not an alert", async () => {
    fakeHost({});
    fakeService(() => [500, { error: "search is down" }]);
    render(<ContactsTab user={user} shell={shell()} />);
    await settle();
    fireEvent.change(screen.getByPlaceholderText("Username / nickname / phone"), { target: { value: "bob" } });
    fireEvent.click(screen.getByRole("button", { name: "Search" }));
    await settle();
    expect(document.querySelector(".search-error")?.textContent).toMatch(/search is down$/);
    expect(screen.queryByText("No user found")).toBeNull();
    expect(alerts).toEqual([]);
  });
});

describe("user profile sheet", () => {
  const profile = {
    id: "2",
    username: "bob",
    nickname: "Bob",
    remark: "Uncle Bob",
    avatar_url: "",
    signature: "Hiking",
    gender: "male",
    region: "Berlin",
    is_self: false,
    friend_since: null,
  };

  it("offers a stranger no remark editor and no removal, only a message", async () => {
    fakeHost({});
    fakeService(() => [200, { ...profile, remark: "" }]);
    render(<UserProfileSheet userId="2" shell={shell()} onClose={() => {}} />);
    await settle();
    expect(screen.getByText("💭 Hiking")).toBeTruthy();
    expect(screen.getByText("♂ Male · Berlin")).toBeTruthy();
    expect(screen.queryByText(/🖼/)).toBeNull();
    expect(screen.getByRole("button", { name: "Message" })).toBeTruthy();
    expect(document.querySelector(".profile-name")?.tagName).toBe("DIV");
    expect(screen.queryByRole("button", { name: "Remove friend" })).toBeNull();
  });

  it("edits a friend's remark: an empty save sends an empty text once (Enter and a press together) and shows the nickname again, then syncs", async () => {
    const host = fakeHost({});
    let answer: () => void = () => {};
    const requests = fakeService((_path, init) =>
      init.method === "PATCH" ? new Promise<Answer>((r) => (answer = () => r([200, { remark: "" }]))) : [200, { ...profile, friend_since: "2024-01-01" }],
    );
    render(<UserProfileSheet userId="2" shell={shell()} onClose={() => {}} />);
    await settle();
    fireEvent.click(screen.getByText(/Uncle Bob/));
    const input = screen.getByDisplayValue("Uncle Bob");
    fireEvent.change(input, { target: { value: "   " } });
    fireEvent.keyDown(input, { key: "Enter" });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    fireEvent.keyDown(input, { key: "Enter" });
    await settle();
    answer();
    await settle();
    expect(requests.filter((r) => r.method === "PATCH")).toHaveLength(1);
    expect(requests.at(-1)).toEqual({ path: "/api/friends/2/remark", method: "PATCH", body: { remark: "" } });
    expect(document.querySelector(".profile-name")?.textContent).toContain("Bob");
    expect(document.querySelector(".profile-name")?.textContent).not.toContain("Uncle");
    expect(host.of("sync_all")).toHaveLength(1);
  });

  it("removes a friend after the confirmation and shows them as no longer a friend, whatever the sync says", async () => {
    const host = fakeHost({}, { sync_all: () => Promise.reject("offline") });
    const asked: string[] = [];
    answerConfirmsWith((q) => (asked.push(q), asked.length > 1));
    const requests = fakeService((_path, init) => (init.method === "DELETE" ? [200, {}] : [200, { ...profile, friend_since: "2024-01-01" }]));
    render(<UserProfileSheet userId="2" shell={shell()} onClose={() => {}} />);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Remove friend" }));
    await settle();
    expect(requests.filter((r) => r.method === "DELETE")).toEqual([]);
    fireEvent.click(screen.getByRole("button", { name: "Remove friend" }));
    await settle();
    expect(asked[1]).toContain("Uncle Bob");
    expect(requests.filter((r) => r.method === "DELETE")).toEqual([{ path: "/api/friends/2", method: "DELETE", body: undefined }]);
    expect(host.of("sync_all")).toHaveLength(1);
    expect(alerts).toEqual([]);
    expect(toasts).toEqual(["Friend removed"]);
    expect(screen.queryByRole("button", { name: "Remove friend" })).toBeNull();
    expect(document.querySelector(".profile-name")?.textContent).toBe("Bob");
  });

  it("shows the answer for the user asked last when an older profile arrives later", async () => {
    fakeHost({});
    const waiting = new Map<string, (a: Answer) => void>();
    fakeService((path) => new Promise<Answer>((r) => waiting.set(path, r)));
    const { rerender } = render(<UserProfileSheet userId="2" shell={shell()} onClose={() => {}} />);
    await settle();
    rerender(<UserProfileSheet userId="3" shell={shell()} onClose={() => {}} />);
    await settle();
    waiting.get("/api/users/3")!([200, { ...profile, id: "3", remark: "", nickname: "Carol" }]);
    await settle();
    waiting.get("/api/users/2")!([200, profile]);
    await settle();
    expect(document.querySelector(".profile-name")?.textContent).toBe("Carol");
  });

  it("shows one's own profile without the edit mark or message button, and a friend's with moments", async () => {
    fakeHost({});
    fakeService(() => [200, { ...profile, is_self: true, remark: "" }]);
    render(<UserProfileSheet userId="2" shell={shell()} onClose={() => {}} />);
    await settle();
    expect(document.querySelector("button.profile-name")).toBeNull();
    expect(screen.queryByRole("button", { name: "Message" })).toBeNull();

    cleanup();
    fakeService(() => [200, { ...profile, friend_since: "2026-01-01" }]);
    const actions = shell();
    let closed = 0;
    render(<UserProfileSheet userId="2" shell={actions} onClose={() => void closed++} />);
    await settle();
    // The row leads to that friend's moments, the sheet closing first.
    fireEvent.click(screen.getByRole("button", { name: "🖼 Moments" }));
    expect(closed).toBe(1);
    expect(actions.log).toEqual(["moments:2"]);
  });

  it("says why a profile could not load", async () => {
    fakeHost({});
    fakeService(() => [404, { error: "no such user" }]);
    render(<UserProfileSheet userId="404" shell={shell()} onClose={() => {}} />);
    await settle();
    expect(screen.getByText(/no such user$/)).toBeTruthy();
  });
});

describe("blocked users", () => {
  const blocked = { id: "6", username: "diana", nickname: "Diana", avatar_url: null };

  it("lists the blocked, unblocks one after the confirmation, and says when there is nobody left", async () => {
    fakeHost({});
    answerConfirmsWith(() => true);
    const requests = fakeService((_path, init) => (init.method === "DELETE" ? [200, {}] : [200, { blocks: [blocked] }]));
    render(<BlockedList onBack={() => {}} />);
    await settle();
    expect(screen.getByText("Diana")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Unblock" }));
    await settle();
    expect(requests.at(-1)).toEqual({ path: "/api/blocks/6", method: "DELETE", body: undefined });
    expect(screen.getByText("You have not blocked anyone")).toBeTruthy();
    expect(toasts).toEqual(["Unblocked"]);
  });

  it("shows a failed load with its reason and loads again on retry", async () => {
    fakeHost({});
    let fail = true;
    fakeService(() => (fail ? [500, { error: "internal error" }] : [200, { blocks: [blocked] }]));
    render(<BlockedList onBack={() => {}} />);
    await settle();
    expect(document.querySelector(".search-error")?.textContent).toMatch(/internal error/);
    fail = false;
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    await settle();
    expect(screen.getByText("Diana")).toBeTruthy();
  });
});
