import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { vi } from "vitest";
import { setLanguage } from "../../base/i18n";
import { installFakeIpc } from "../../testFixtures";
import { PollCard } from "./PollCard";

function fakeService(poll: Record<string, unknown>) {
  const votes: unknown[] = [];
  vi.stubGlobal("fetch", async (url: string, init: RequestInit = {}) => {
    if (url.endsWith("/vote")) votes.push(JSON.parse(String(init.body)).option_idxs);
    return new Response(JSON.stringify(poll), { status: 200 });
  });
  return votes;
}

const settle = () => act(async () => {});
const base = { id: 3, question: "Lunch?", options: ["Pizza", "Sushi", "Noodles"], counts: { "0": 1, "2": 1 }, total_voters: 2, creator: { id: "1" } };

let ipc: ReturnType<typeof installFakeIpc>;
beforeEach(() => {
  setLanguage("en-US");
  ipc = installFakeIpc((cmd, args) => (cmd === "kv_get" && args.key === "token" ? "tk" : null));
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe("poll card", () => {
  it("sends the whole new choice of a multiple-choice poll and nothing when it would be empty", async () => {
    const votes = fakeService({ ...base, multiple: true, my_votes: [0, 2] });
    render(<PollCard pollId={3} selfId="2" />);
    await settle();
    expect(screen.getByText("📊 Lunch? (Allow multiple choices)")).toBeTruthy();
    fireEvent.click(screen.getByText("☑ Pizza"));
    await settle();
    expect(votes).toEqual([[2]]);
    // Not the creator: no close button.
    expect(screen.queryByRole("button", { name: "Close poll" })).toBeNull();
  });

  it("shows the creator the close button while open, and a closed poll takes no votes", async () => {
    fakeService({ ...base, multiple: false, my_votes: [] });
    render(<PollCard pollId={3} selfId="1" />);
    await settle();
    expect(screen.getByRole("button", { name: "Close poll" })).toBeTruthy();
    expect(screen.getAllByText("50%")).toHaveLength(2);

    cleanup();
    const votes = fakeService({ ...base, closed: true, my_votes: [1] });
    render(<PollCard pollId={3} selfId="1" />);
    await settle();
    expect(screen.getByText("2 voted · Closed")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Close poll" })).toBeNull();
    fireEvent.click(screen.getByText("☐ Pizza"));
    await settle();
    expect(votes).toEqual([]);
  });

  it("shows why a poll cannot be loaded in place of the card", async () => {
    let member = false;
    vi.stubGlobal("fetch", async () =>
      member ? new Response(JSON.stringify({ ...base, my_votes: [] }), { status: 200 }) : new Response(JSON.stringify({ error: "not a member" }), { status: 403 }),
    );
    render(<PollCard pollId={3} selfId="1" />);
    await settle();
    await settle();
    expect(screen.getByText(/not a member/)).toBeTruthy();
    member = true;
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    await settle();
    expect(screen.getByText("📊 Lunch?")).toBeTruthy();
  });

  it("keeps the poll shown when the refetch after an accepted vote fails", async () => {
    const alerts: string[] = [];
    vi.stubGlobal("alert", (t: string) => alerts.push(t));
    let gets = 0;
    vi.stubGlobal("fetch", async (url: string) => {
      if (url.endsWith("/vote")) return new Response("{}", { status: 200 });
      return ++gets === 1 ? new Response(JSON.stringify({ ...base, my_votes: [] }), { status: 200 }) : new Response("{}", { status: 502 });
    });
    render(<PollCard pollId={3} selfId="2" />);
    await settle();
    fireEvent.click(screen.getByText("☐ Sushi"));
    await settle();
    await settle();
    expect(gets).toBe(2);
    expect(screen.getByText("📊 Lunch?")).toBeTruthy();
    expect(screen.getByText("2 voted")).toBeTruthy();
    expect(alerts).toEqual([]);
  });

  it("follows the service's poll_updated pushes, and the newest answer wins", async () => {
    // Each GET is answered by hand, with the tallies the test gives.
    const gets: ((counts: Record<string, number>) => void)[] = [];
    vi.stubGlobal("fetch", () =>
      new Promise<Response>((resolve) => {
        gets.push((counts) => resolve(new Response(JSON.stringify({ ...base, my_votes: [], counts, total_voters: 9 }), { status: 200 })));
      }),
    );
    render(<PollCard pollId={3} selfId="2" />);
    await settle();
    await act(async () => gets[0]({ "0": 1 }));
    expect(screen.getByText("100%")).toBeTruthy();
    // Another poll's change asks nothing.
    await ipc.emit("poll-updated", { conversation_id: "g1", poll_id: 4 });
    expect(gets).toHaveLength(1);
    await ipc.emit("poll-updated", { conversation_id: "g1", poll_id: 3 });
    await ipc.emit("poll-updated", { conversation_id: "g1", poll_id: "3" });
    expect(gets).toHaveLength(3);
    // The later refetch answers first; the earlier one's older tallies arrive after it.
    await act(async () => gets[2]({ "0": 1, "1": 3 }));
    await act(async () => gets[1]({ "0": 1, "1": 1 }));
    expect(screen.getByText("75%")).toBeTruthy();
    expect(screen.getByText("25%")).toBeTruthy();
  });
});
