import { describe, expect, it, vi } from "vitest";
import type { Conversation, LocalMessage } from "../../host/bridge";
import {
  emojiOnly,
  canRecall,
  chatTitle,
  EMOJI,
  favoriteSnapshot,
  fileExtension,
  fileSizeText,
  forwardArgs,
  firstUnreadId,
  makeTypingThrottle,
  messagePreview,
  senderName,
  shouldBurn,
  type ChatPeople,
} from "./chatRules";
import { matchingConversations, previewText } from "./ConvList";
import { setLanguage } from "../../base/i18n";
import { localMessage } from "../../testFixtures";

const msg = (over: Partial<LocalMessage>) => localMessage({ content: "hi", created_at: "2026-12-13T10:00:00Z", ...over });

describe("file texts", () => {
  it.each([
    ["archive", "archive"],
    ["report.PDF", "pdf"],
    ["notes.", "bin"],
    ["a.b.TaR", "tar"],
    ["x.verylongextension", "verylong"],
  ])("%s uploads with the extension %s", (name, ext) => {
    expect(fileExtension(name)).toBe(ext);
  });

  it.each([
    [1_048_577, "1.0MB"],
    [1_048_576, "1024KB"],
    [1, "1KB"],
    [1025, "2KB"],
    [20_971_520, "20.0MB"],
  ])("%d bytes read %s", (size, text) => {
    expect(fileSizeText(size)).toBe(text);
  });
});

describe("recall window", () => {
  const created = Date.parse("2026-12-13T10:00:00Z");
  it.each([
    [119_000, true],
    [121_000, false],
  ])("an own message %d ms old is recallable: %s", (age, ok) => {
    expect(canRecall(msg({}), "me", created + age)).toBe(ok);
  });

  it("never offers recall for others' or already recalled messages", () => {
    expect(canRecall(msg({ sender_id: "bob" }), "me", created + 1000)).toBe(false);
    expect(canRecall(msg({ recalledAt: "2026-12-13T10:00:01Z" }), "me", created + 1000)).toBe(false);
  });

  it("reads service times without a zone as UTC", () => {
    expect(canRecall(msg({ created_at: "2026-12-13 10:00:00" }), "me", created + 60_000)).toBe(true);
  });
});

describe("typing throttle", () => {
  it("sends one notice for ten keystrokes within two seconds, and again after", () => {
    let now = 0;
    const send = vi.fn();
    const typed = makeTypingThrottle(send, () => now);
    for (let i = 0; i < 10; i++) {
      typed();
      now += 150;
    }
    expect(send).toHaveBeenCalledTimes(1);
    now = 2001;
    typed();
    expect(send).toHaveBeenCalledTimes(2);
  });
});

describe("previews", () => {
  it.each([
    [{ type: "file", content: "a.pdf · 3KB" }, "📄 a.pdf · 3KB"],
    [{ type: "location", content: '{"label":"Cafe","lat":1,"lng":2}' }, "📍 Cafe"],
    [{ type: "location", content: '{"lat":1}' }, "📍 "],
    [{ type: "location", content: "not json" }, "📍"],
    [{ type: "chain", content: "Lunch" }, "📜 Lunch"],
    [{ type: "image", content: "[图片]" }, "[Image]"],
    [{ type: "voice", content: "7" }, "[Voice] 7″"],
    [{ type: "poll", content: "12" }, "12"],
    [{ type: "weird", content: "raw" }, "raw"],
  ])("%j → %s", (m, text) => {
    setLanguage("en-US");
    expect(messagePreview(m)).toBe(text);
  });
});

describe("names and titles", () => {
  const members = [
    { user_id: "me", username: "alice", nickname: null, avatar_url: null },
    { user_id: "b", username: "bob", nickname: "Bobby", avatar_url: null },
    { user_id: "c", username: "carol", nickname: null, avatar_url: null },
  ];
  const people = (isGroup: boolean, convName: string | null): ChatPeople => ({
    selfId: "me",
    isGroup,
    convName,
    members,
    friends: [],
  });

  it("names senders by side and conversation type", () => {
    setLanguage("en-US");
    expect(senderName(people(true, "G"), "me")).toBe("You");
    expect(senderName(people(true, "G"), "b")).toBe("Bobby");
    expect(senderName(people(true, "G"), "c")).toBe("carol");
    expect(senderName(people(true, "G"), "gone")).toBe("Member");
    expect(senderName(people(false, "Bob Chen"), "b")).toBe("Bob Chen");
    expect(senderName(people(false, ""), "b")).toBe("Friend");
  });

  it("titles groups with their member count and falls back when unnamed", () => {
    setLanguage("en-US");
    expect(chatTitle("Hikers", true, 4)).toBe("Hikers (4)");
    expect(chatTitle("", true, 3)).toBe("Group Chat (3)");
    setLanguage("zh-CN");
    expect(chatTitle("Hikers", true, 4)).toBe("Hikers（4）");
    setLanguage("en-US");
    expect(chatTitle(null, false, 2)).toBe("Chat");
  });
});

describe("message handling", () => {
  it("burns only stored incoming burn-after-reading messages not yet burnt", () => {
    const base = { burnAfterReading: true, sender_id: "bob" };
    expect(shouldBurn(msg(base), "me")).toBe(true);
    expect(shouldBurn(msg({ ...base, sender_id: "me" }), "me")).toBe(false);
    expect(shouldBurn(msg({ ...base, id: -3 }), "me")).toBe(false);
    expect(shouldBurn(msg({ ...base, burnedAt: "2026-12-13T10:00:05Z" }), "me")).toBe(false);
    expect(shouldBurn(msg({ sender_id: "bob" }), "me")).toBe(false);
  });

  it("snapshots a favorite with its type, content, media and time", () => {
    expect(JSON.parse(favoriteSnapshot(msg({ type: "voice", content: "4", mediaUrl: "/files/v.webm" })))).toEqual({
      type: "voice",
      content: "4",
      mediaUrl: "/files/v.webm",
      createdAt: "2026-12-13T10:00:00Z",
    });
    expect(JSON.parse(favoriteSnapshot(msg({})))).not.toHaveProperty("mediaUrl");
  });

  it("forwards text as plain text and media with its path", () => {
    expect(forwardArgs(msg({}))).toEqual({ kind: null, mediaUrl: null });
    expect(forwardArgs(msg({ type: "image", mediaUrl: "/files/p.jpg" }))).toEqual({ kind: "image", mediaUrl: "/files/p.jpg" });
  });

  it("offers the 77 emoji with their variation selectors", () => {
    expect(EMOJI).toHaveLength(77);
    expect(EMOJI[0]).toBe("😀");
    expect(EMOJI).toContain("✌️");
    expect(EMOJI[76]).toBe("🎁");
  });
});

describe("emoji-only messages", () => {
  it.each([
    ["👍", true],
    ["👍🎉 😂", true],
    ["👨‍👩‍👧‍👦🇨🇳👋🏽", true],
    ["1️⃣", true],
    ["👍👍👍👍", false],
    ["ok 👍", false],
    ["123", false],
    ["#", false],
    ["   ", false],
    ["", false],
  ])("%j shown large: %s", (text, large) => {
    expect(emojiOnly(text)).toBe(large);
  });
});

describe("where a chat opens", () => {
  // Newest last, as the store answers; "me" is the reader.
  const list = [
    { id: 1, sender_id: "bob" },
    { id: 2, sender_id: "bob" },
    { id: 3, sender_id: "me" },
    { id: 4, sender_id: "bob" },
    { id: 5, sender_id: "me" },
  ];
  it.each([
    [0, null],
    [1, 4],
    // Own messages in between are skipped when counting back.
    [2, 2],
    [3, 1],
    // More unread than loaded: the oldest loaded message.
    [9, 1],
  ])("%i unread opens at %j", (unread, id) => {
    expect(firstUnreadId(list, unread, "me")).toBe(id);
  });

  it("opens at the newest when nothing is loaded", () => {
    expect(firstUnreadId([], 3, "me")).toBeNull();
  });
});

describe("list previews the service writes as markers", () => {
  it.each([
    ["[poll]", "[投票]"],
    ["[burn after reading]", "[阅后即焚]"],
    ["[图片]", "[图片]"],
    ["a [poll] inside", "a [poll] inside"],
    [null, ""],
  ])("%j reads %j in Chinese", (text, shown) => {
    setLanguage("zh-CN");
    expect(previewText(text)).toBe(shown);
    setLanguage("en-US");
  });
});

describe("conversation search", () => {
  const conv = (id: string, name: string | null): Conversation => ({
    id, name, unread: 0, muted: false, type: "single", pinned: false, last_message_text: null, last_message_at: null, memberCount: 0, avatar_url: null,
  });

  it("matches names case-insensitively and never matches a nameless conversation", () => {
    const list = [conv("1", "Weekend Hikers"), conv("hike-2", null), conv("3", "Bob")];
    expect(matchingConversations(list, "  HIKE ").map((c) => c.id)).toEqual(["1"]);
  });
});
