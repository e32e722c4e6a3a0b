import { badgeText } from "../widgets/badge";
import type { Conversation } from "../host/bridge";
import { unreadTotal } from "./Shell";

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
});
