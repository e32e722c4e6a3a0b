import { matchingConversations } from "../social/chat/ConvList";
import { avatarColor, avatarLetter } from "../widgets/avatar";
import { menuPosition } from "../widgets/Menu";
import { deltaFor, readNotice, typingApplies } from "../host/events";
import { unreadTotal } from "./Shell";
import { badgeText } from "../widgets/badge";
import type { Conversation } from "../host/bridge";

const conv = (id: string, name: string | null, unread = 0, muted = false): Conversation => ({
  id, name, unread, muted, type: "single", pinned: false, last_message_text: null, last_message_at: null, memberCount: 0, avatar_url: null,
});

describe("conversation list rules", () => {
  it("counts unread of unmuted conversations only and caps the tab badge at 99+", () => {
    const list = [conv("1", "a", 250), conv("2", "b", 7, true), conv("3", "c", 0)];
    expect(unreadTotal(list)).toBe(250);
    expect(badgeText(unreadTotal(list))).toBe("99+");
    expect(badgeText(99)).toBe("99");
  });

  it("matches names case-insensitively and never matches a nameless conversation", () => {
    const list = [conv("1", "Weekend Hikers"), conv("hike-2", null), conv("3", "Bob")];
    expect(matchingConversations(list, "  HIKE ").map((c) => c.id)).toEqual(["1"]);
  });

  it("keeps the context menu inside the window", () => {
    expect(menuPosition(1270, 790, 1280, 800)).toEqual({ left: 1150, top: 650 });
    expect(menuPosition(40, 60, 1280, 800)).toEqual({ left: 40, top: 60 });
  });

  it("colours a letter avatar from the whole name, with 32-bit wrap-around", () => {
    // Reference: h = (h * 31 + c) mod 2^32 over UTF-16 code units, in exact integers.
    const ref = (s: string) => {
      let h = 0n;
      for (let i = 0; i < s.length; i++) h = (h * 31n + BigInt(s.charCodeAt(i))) % 4294967296n;
      return ["#10b981", "#3b82f6", "#f59e0b", "#ef4444", "#8b5cf6", "#06b6d4", "#ec4899", "#84cc16"][Number(h % 8n)];
    };
    for (const name of ["Bob Chen", "周末徒步群", "a very long conversation name that overflows 32 bits", "1"]) {
      expect(avatarColor(name)).toBe(ref(name));
    }
    expect([avatarLetter("bob"), avatarLetter(""), avatarLetter(null)]).toEqual(["B", "?", "?"]);
  });
});

describe("host event payloads", () => {
  it.each([
    [{ conversation_id: "4", user_id: "2" }, "4", true],
    [{ conversation_id: "5", user_id: "2" }, "4", false],
    [{ conversation_id: "4", user_id: "1" }, "4", false],
    [{ conversation_id: "4", user_id: "2" }, null, false],
  ])("typing %j with %s open shows: %s", (frame, open, shown) => {
    expect(typingApplies(frame, open, "1")).toBe(shown);
  });

  it("reads an admin notice with missing parts as empty", () => {
    expect(readNotice(null)).toEqual({ title: "", text: "", target_url: "" });
    expect(readNotice({ title: "Hi", text: 3 })).toEqual({ title: "Hi", text: "", target_url: "" });
  });

  it("takes AI deltas of the current request only", () => {
    expect(deltaFor({ token: "t2", text: "ab" }, "t2")).toBe("ab");
    expect(deltaFor({ token: "t2" }, "t2")).toBe("");
    expect(deltaFor({ token: "t1", text: "old" }, "t2")).toBeNull();
  });
});
