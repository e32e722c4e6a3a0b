import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { vi } from "vitest";
import type { Member } from "../../bridge";
import { setLanguage } from "../../shell/i18n";
import { installFakeIpc } from "../../testFixtures";
import { GroupBuilder } from "./GroupBuilder";
import { GroupInfoSheet } from "./GroupInfoSheet";
import { answerConfirmsWith } from "../../shell/widgets/Confirm";

const member = (user_id: string, nickname: string): Member => ({ user_id, username: user_id, nickname, avatar_url: null });
const members = [member("1", "Alice"), member("2", "Bob")];

// The service as the sheet sees it: meta and members by owner, and every request recorded.
function fakeService(state: { owner: string; announcement?: string; polls?: boolean; active?: number }) {
  const requests: string[] = [];
  vi.stubGlobal("fetch", async (url: string, init: RequestInit = {}) => {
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
        : {};
    return new Response(JSON.stringify(body), { status: 200 });
  });
  return requests;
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

beforeEach(() => {
  setLanguage("en-US");
  installFakeIpc((cmd, args) => {
    if (cmd === "kv_get") return args.key === "token" ? "tk" : null;
    return cmd === "local_friends" ? [{ ...member("2", "Bob"), signature: null, remark: null }] : null;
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
    expect(screen.getByText("No friends to invite")).toBeTruthy();
  });
});

describe("group builder", () => {
  it("names a nameless group in the language shown and refuses to create with nobody picked", async () => {
    const alerts: string[] = [];
    vi.stubGlobal("alert", (t: string) => alerts.push(t));
    const requests = fakeService({ owner: "1" });
    const created: string[] = [];
    const { rerender } = render(<GroupBuilder picked={[]} name="  " onName={() => {}} onCancel={() => {}} onCreated={(id) => created.push(id)} />);
    fireEvent.click(screen.getByRole("button", { name: "Create Group" }));
    expect(alerts).toEqual(["Select at least 1 friend"]);
    expect(requests).toEqual([]);

    setLanguage("zh-CN");
    rerender(<GroupBuilder picked={["3", "2"]} name="  " onName={() => {}} onCancel={() => {}} onCreated={(id) => created.push(id)} />);
    fireEvent.click(screen.getByRole("button", { name: "创建群聊" }));
    await settle();
    expect(requests).toEqual(['POST /api/conversations {"type":"group","name":"群聊","member_ids":["3","2"]}']);
    expect(created).toHaveLength(1);
  });
});
