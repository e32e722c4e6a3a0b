import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { vi } from "vitest";
import type { Member } from "../../host/bridge";
import { setLanguage } from "../../base/i18n";
import { installFakeIpc } from "../../testFixtures";
import { GroupBuilder } from "./GroupBuilder";
import { GroupInfoSheet } from "./GroupInfoSheet";
import { answerConfirmsWith } from "../../widgets/Confirm";

const member = (user_id: string, nickname: string): Member => ({ user_id, username: user_id, nickname, avatar_url: null });
const members = [member("1", "Alice"), member("2", "Bob")];

// The service as the sheet sees it: meta and members by owner, and every request recorded.
// `hold`: requests whose line starts with it are answered only on `release`.
type ServiceState = { owner: string; announcement?: string; polls?: boolean; active?: number; hold?: string };
const held: (() => void)[] = [];
const release = () => act(async () => void held.splice(0).forEach((go) => go()));

function fakeService(state: ServiceState) {
  const requests: string[] = [];
  vi.stubGlobal("fetch", async (url: string, init: RequestInit = {}) => {
    // Decided when asked, as a service would: what the answer says is fixed now.
    const answer = respond(url, init, state, requests);
    if (!state.hold || !requests.at(-1)!.startsWith(state.hold)) return answer;
    return new Promise<Response>((resolve) => held.push(() => resolve(answer)));
  });
  return requests;
}

function respond(url: string, init: RequestInit, state: ServiceState, requests: string[]): Response {
    const path = url.replace(/^https?:\/\/[^/]+/, "");
    const method = init.method ?? "GET";
    requests.push(`${method} ${path}${init.body ? " " + init.body : ""}`);
    if (method === "POST" && path.endsWith("/transfer")) state.owner = JSON.parse(String(init.body)).user_id;
    if (method === "POST" && path.endsWith("/announcement")) state.announcement = JSON.parse(String(init.body)).text;
    const body = path.endsWith("/members")
      ? {
          meta: { announcement: state.announcement ?? "", active_members: state.active ?? 4, milestones: { polls: !!state.polls }, cap: 500 },
          members: members.map((m) => ({ id: m.user_id, is_owner: m.user_id === state.owner })),
        }
      : path.endsWith("/join-requests")
        ? { requests: [{ id: 7, user: { nickname: "Dave", username: "dave" } }] }
        : path.endsWith("/leave")
          ? { ok: true, ended: false, new_owner_id: "2" }
          : path === "/api/conversations"
            ? { id: "g9" }
            : {};
    return new Response(JSON.stringify(body), { status: 200 });
}

const settle = () => act(async () => {});
const open = (over: Partial<Parameters<typeof GroupInfoSheet>[0]> = {}) =>
  render(
    <GroupInfoSheet
      convId="g1"
      convName="Hikers"
      memberCount={2}
      members={members}
      selfId="1"
      onClose={() => {}}
      onCloseChat={() => {}}
      onConversationsChanged={() => {}}
      onOpenProfile={() => {}}
      {...over}
    />,
  );

let syncFails = false;
let ipc: ReturnType<typeof installFakeIpc>;
beforeEach(() => {
  setLanguage("en-US");
  syncFails = false;
  held.length = 0;
  ipc = installFakeIpc((cmd, args) => {
    if (cmd === "kv_get") return args.key === "token" ? "tk" : null;
    if (cmd === "sync_all" && syncFails) throw "同步失败";
    return cmd === "local_friends" ? [{ ...member("2", "Bob"), signature: null, remark: null }, { ...member("3", "Cai"), signature: null, remark: null }] : null;
  });
  answerConfirmsWith(() => true);
  vi.stubGlobal("alert", () => {});
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  answerConfirmsWith(null);
});

describe("group info sheet", () => {
  it("shows a member no announcement block, join requests or owner buttons, and the locked polls hint", async () => {
    fakeService({ owner: "2" });
    open();
    await settle();
    expect(document.querySelector(".group-announcement")).toBeNull();
    expect(screen.queryByText(/Join requests/)).toBeNull();
    expect(screen.queryByRole("button", { name: /Transfer owner/ })).toBeNull();
    expect(screen.getByText("⚡ 4 active in 7 days · 🔒 polls locked")).toBeTruthy();
    expect(screen.getByText("🔒 Polls unlock at 5 active members (7 days)")).toBeTruthy();
    expect(screen.getByText("Members (2/500)")).toBeTruthy();
    expect(screen.getByText("Alice (You)")).toBeTruthy();
  });

  it("loses the owner controls right after a transfer, without reopening", async () => {
    const requests = fakeService({ owner: "1" });
    open();
    await settle();
    expect(screen.getByText(/Join requests \(1\)/)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Transfer owner Bob" }));
    await settle();
    await settle();
    expect(requests).toContain('POST /api/conversations/g1/transfer {"user_id":"2"}');
    expect(screen.queryByRole("button", { name: /Transfer owner/ })).toBeNull();
    expect(screen.queryByText(/Join requests/)).toBeNull();
    expect(document.querySelector(".group-announcement")).toBeNull();
  });

  it("saves an empty announcement to remove it, and the owner is asked to set one again", async () => {
    const requests = fakeService({ owner: "1", announcement: "Meet at 8" });
    open();
    await settle();
    fireEvent.click(screen.getByText("Meet at 8"));
    fireEvent.change(screen.getByLabelText("Announcement"), { target: { value: "   " } });
    fireEvent.click(screen.getAllByRole("button", { name: "Save" }).at(-1)!);
    await settle();
    await settle();
    expect(requests).toContain('POST /api/conversations/g1/announcement {"text":""}');
    expect(screen.getByText("Tap to set an announcement")).toBeTruthy();
  });

  it("has nobody to invite when every friend is a member", async () => {
    fakeService({ owner: "1" });
    open();
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "+ Invite Friends" }));
    await settle();
    expect(screen.getByText("Cai")).toBeTruthy();
    cleanup();
    render(
      <GroupInfoSheet
        convId="g1"
        convName="Hikers"
        memberCount={3}
        members={[...members, member("3", "Cai")]}
        selfId="1"
        onClose={() => {}}
        onCloseChat={() => {}}
        onConversationsChanged={() => {}}
        onOpenProfile={() => {}}
      />,
    );
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "+ Invite Friends" }));
    await settle();
    expect(screen.getByText("No friends to invite")).toBeTruthy();
  });

  it("keeps the owner controls gone when a meta answer from before the transfer arrives after it", async () => {
    const state: ServiceState = { owner: "1" };
    fakeService(state);
    open();
    await settle();
    // Approving reloads the meta; that answer (still naming alice the owner) is slow.
    state.hold = "GET /api/conversations/g1/members";
    fireEvent.click(screen.getByRole("button", { name: "Approve Dave" }));
    await settle();
    await settle();
    expect(held).toHaveLength(1);
    state.hold = undefined;
    fireEvent.click(screen.getByRole("button", { name: "Transfer owner Bob" }));
    await settle();
    await settle();
    expect(screen.queryByRole("button", { name: /Transfer owner/ })).toBeNull();
    await release();
    await settle();
    expect(screen.queryByRole("button", { name: /Transfer owner/ })).toBeNull();
    expect(screen.queryByText(/Join requests/)).toBeNull();
  });

  // Each change is accepted by the service while the sync after it fails: the screen moves on as
  // after any success, and no alert says otherwise.
  it.each([
    ["rename", async () => {
      fireEvent.click(screen.getByRole("button", { name: /Hikers/ }));
      fireEvent.change(screen.getByLabelText("New group name"), { target: { value: "Climbers" } });
      fireEvent.keyDown(screen.getByLabelText("New group name"), { key: "Enter" });
    }, () => expect(screen.queryByLabelText("New group name")).toBeNull(), "PATCH /api/conversations/g1"],
    ["add a friend", async () => {
      fireEvent.click(screen.getByRole("button", { name: "+ Invite Friends" }));
      await settle();
      fireEvent.click(screen.getByText("Cai"));
    }, () => expect(screen.getByRole("button", { name: "+ Invite Friends" })).toBeTruthy(), "POST /api/conversations/g1/members"],
    ["leave", async () => {
      fireEvent.click(screen.getByRole("button", { name: "Leave Group" }));
    }, () => expect(closed).toEqual(["sheet", "chat"]), "POST /api/conversations/g1/leave"],
  ])("%s counts as done when only the sync after it fails", async (_n, actTwice, after, request) => {
    const alerts: string[] = [];
    vi.stubGlobal("alert", (t: string) => alerts.push(t));
    syncFails = true;
    const requests = fakeService({ owner: "2" });
    closed = [];
    open({ onClose: () => closed.push("sheet"), onCloseChat: () => closed.push("chat") });
    await settle();
    await actTwice();
    await settle();
    await settle();
    after();
    expect(alerts).toEqual([]);
    expect(requests.filter((r) => r.startsWith(request))).toHaveLength(1);
    expect(ipc.of("sync_all").length).toBeGreaterThan(0);
  });

  it("sends a rename once when Enter and Save are pressed while it is under way", async () => {
    const state: ServiceState = { owner: "2" };
    const requests = fakeService(state);
    open();
    await settle();
    fireEvent.click(screen.getByRole("button", { name: /Hikers/ }));
    fireEvent.change(screen.getByLabelText("New group name"), { target: { value: "Climbers" } });
    state.hold = "PATCH";
    fireEvent.keyDown(screen.getByLabelText("New group name"), { key: "Enter" });
    fireEvent.keyDown(screen.getByLabelText("New group name"), { key: "Enter" });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await release();
    await settle();
    expect(requests.filter((r) => r.startsWith("PATCH"))).toEqual(['PATCH /api/conversations/g1 {"name":"Climbers"}']);
  });

  it("tells an owner who will own the group after leaving", async () => {
    const asked: string[] = [];
    answerConfirmsWith((q: string) => (asked.push(q), false));
    const requests = fakeService({ owner: "1" });
    open();
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Leave Group" }));
    await settle();
    expect(asked).toEqual(["Bob will own the group once you leave. Leave the group?"]);
    expect(requests.filter((r) => r.includes("/leave"))).toEqual([]);
  });
});

let closed: string[] = [];

describe("group builder", () => {
  it("names a nameless group in the language shown and refuses to create with nobody picked", async () => {
    const alerts: string[] = [];
    vi.stubGlobal("alert", (t: string) => alerts.push(t));
    const requests = fakeService({ owner: "1" });
    const created: string[] = [];
    syncFails = true;
    const { rerender } = render(<GroupBuilder picked={[]} name="  " onName={() => {}} onCancel={() => {}} onCreated={(id) => created.push(id)} />);
    fireEvent.click(screen.getByRole("button", { name: "Create Group" }));
    expect(alerts).toEqual(["Select at least 1 friend"]);
    expect(requests).toEqual([]);

    setLanguage("zh-CN");
    rerender(<GroupBuilder picked={["3", "2"]} name="  " onName={() => {}} onCancel={() => {}} onCreated={(id) => created.push(id)} />);
    // A double press makes one group; the sync after it failing does not make it a failure.
    fireEvent.click(screen.getByRole("button", { name: "创建群聊" }));
    fireEvent.click(screen.getByRole("button", { name: "创建群聊" }));
    await settle();
    await settle();
    expect(requests).toEqual(['POST /api/conversations {"type":"group","name":"群聊","member_ids":["3","2"]}']);
    expect(created).toEqual(["g9"]);
    expect(alerts).toEqual(["Select at least 1 friend"]);
  });
});
