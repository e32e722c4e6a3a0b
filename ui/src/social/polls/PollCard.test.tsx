import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { vi } from "vitest";
import { setLanguage } from "../../shell/i18n";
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

beforeEach(() => {
  setLanguage("en-US");
  installFakeIpc((cmd, args) => (cmd === "kv_get" && args.key === "token" ? "tk" : null));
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
    vi.stubGlobal("fetch", async () => new Response(JSON.stringify({ error: "not a member" }), { status: 403 }));
    render(<PollCard pollId={3} selfId="1" />);
    await settle();
    await settle();
    expect(screen.getByText("not a member")).toBeTruthy();
  });
});
