import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { vi } from "vitest";
import { fakeShell, installFakeIpc } from "../../testFixtures";
import { setLanguage } from "../../base/i18n";
import { FavoritesScreen } from "./FavoritesScreen";

const settle = () => act(async () => {});
const user = { id: "1", username: "alice" };
const notifs = { unread: 0, open: () => {}, set: () => {} };

const favorites = [
  { id: 5, item_type: "message", item_id: 50, conv_id: "c1", snapshot: '{"type":"image","content":"[Image]","mediaUrl":"/files/a.png","createdAt":"2026-01-02 10:00:00"}', sender_name: "Bob", created_at: "2026-01-03T08:00:00+00:00" },
  { id: 4, item_type: "message", item_id: 40, conv_id: "c1", snapshot: '{"type":"voice","content":"3","mediaUrl":"/files/v.wav"}', sender_name: "Bob", created_at: "2026-01-03T08:00:00+00:00" },
  { id: 3, item_type: "message", item_id: 30, conv_id: "c2", snapshot: '{"type":"file","content":"plan.pdf · 1.2MB","mediaUrl":"/files/p.pdf"}', sender_name: "Carol", created_at: "2026-01-03T08:00:00+00:00" },
  { id: 2, item_type: "message", item_id: 20, conv_id: "c2", snapshot: '{"type":"location","content":"{\\"label\\":\\"West Lake\\",\\"lat\\":30.2431,\\"lng\\":120.15}"}', sender_name: "Carol", created_at: "2026-01-03T08:00:00+00:00" },
  { id: 1, item_type: "moment", item_id: 10, conv_id: null, snapshot: "an old plain note", sender_name: null, created_at: "2026-01-03T08:00:00+00:00" },
];

let removeFails = false;
beforeEach(() => {
  setLanguage("en-US");
  removeFails = false;
  vi.stubGlobal("alert", vi.fn());
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

async function show() {
  const ipc = installFakeIpc((cmd) => {
    if (cmd === "get_favorites") return favorites;
    if (cmd === "remove_favorite" && removeFails) return Promise.reject("locked");
    return null;
  });
  const { shell, log } = fakeShell();
  render(<FavoritesScreen user={user} shell={shell} notifs={notifs} author={null} />);
  await settle();
  return { ipc, log };
}

const row = (id: number) => document.querySelector(`[data-fav-id="${id}"]`) as HTMLElement;

describe("favorites", () => {
  it("draws each saved message as the chat does, and a plain snapshot as its text", async () => {
    await show();
    expect(row(5).querySelector("img.msg-image")?.getAttribute("src")).toMatch(/\/files\/a\.png$/);
    expect(row(4).querySelector(".msg-voice")?.textContent).toBe("▶ 3″");
    expect(row(3).querySelector(".msg-file b")?.textContent).toBe("plan.pdf");
    expect(row(2).querySelector(".msg-location")?.textContent).toContain("West Lake");
    expect(row(1).querySelector(".msg-text")?.textContent).toBe("an old plain note");
    expect(row(1).textContent).toContain("Unknown");
    expect(row(1).textContent).toContain("Moments · 2026-01-03");
    expect(row(5).textContent).toContain("Chat · 2026-01-03");
  });

  it("opens the source chat from a row, and nothing for one without a chat", async () => {
    const { log } = await show();
    fireEvent.click(row(3).querySelector(".fav-head")!);
    fireEvent.click(row(1).querySelector(".msg-text")!);
    fireEvent.click(row(1).querySelector(".fav-head")!);
    expect(log).toEqual(["conv:c2"]);
  });

  it("removes a favorite from its menu and keeps it when the removal fails", async () => {
    const { ipc } = await show();
    removeFails = true;
    fireEvent.contextMenu(row(4));
    fireEvent.click(screen.getByRole("button", { name: "Remove from favorites" }));
    await settle();
    expect(window.alert).toHaveBeenCalledWith("Could not remove it from favorites");
    expect(row(4)).toBeTruthy();

    removeFails = false;
    fireEvent.click(screen.getByRole("button", { name: "Remove from favorites" }));
    await settle();
    expect(ipc.of("remove_favorite")).toEqual([{ itemType: "message", itemId: 40 }, { itemType: "message", itemId: 40 }]);
    expect(row(4)).toBeNull();
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("says so when nothing is saved, also when the list cannot be read", async () => {
    installFakeIpc(() => Promise.reject("store closed"));
    render(<FavoritesScreen user={user} shell={fakeShell().shell} notifs={notifs} author={null} />);
    await settle();
    expect(screen.getByText(/Nothing saved yet/)).toBeTruthy();
  });
});
