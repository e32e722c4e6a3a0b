import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { vi } from "vitest";
import { installFakeIpc } from "../testFixtures";
import { setLanguage } from "../base/i18n";
import { Shell } from "./Shell";

// The phone layout: a chat covers the whole window and the list is taken down meanwhile.
vi.mock("./screens", async (original) => ({ ...(await original<typeof import("./screens")>()), isMobile: true }));

const settle = () => act(async () => {});
const conv = (id: string, name: string) => ({
  id,
  type: "group",
  name,
  unread: 0,
  last_message_text: "",
  last_message_at: "",
  muted: false,
  pinned: false,
  memberCount: 3,
  avatar_url: null,
});

beforeEach(() => {
  setLanguage("en-US");
  vi.stubGlobal("fetch", async () => new Response("{}", { status: 404 }));
  installFakeIpc((cmd, args) => {
    switch (cmd) {
      case "kv_get":
        return ({ token: "tk", user: JSON.stringify({ id: "1", username: "alice" }) } as Record<string, string>)[args.key as string] ?? null;
      case "local_conversations":
        return [conv("c1", "Weekend Hikers"), conv("c2", "Work")];
      case "local_friends":
      case "local_friend_requests":
      case "local_messages":
      case "local_conv_members":
      case "search_messages":
        return [];
      default:
        return null;
    }
  });
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe("conversation list on a phone", () => {
  it("keeps the search text while a chat opened from its results covers the list", async () => {
    render(<Shell />);
    await settle();
    const input = () => document.querySelector<HTMLInputElement>(".search-input");
    fireEvent.change(input()!, { target: { value: "hike" } });
    await settle();
    const titles = () => [...document.querySelectorAll(".conv-row .conv-title")].map((e) => e.textContent);
    expect(titles()).toEqual(["👥 Weekend Hikers"]);
    fireEvent.click(document.querySelector(".conv-row")!);
    await settle();
    expect(input()).toBeNull();

    expect(window.__androidBack?.()).toBe(true);
    await settle();
    expect(input()?.value).toBe("hike");
    expect(titles()).toEqual(["👥 Weekend Hikers"]);
  });
});
