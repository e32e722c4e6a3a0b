import { setLanguage, translate } from "../../base/i18n";
import { cacheSizeText, copyTextOf, readFavorite, readSnapshot, senderLabel, sourceLabel } from "./meRules";

describe("the cache size text", () => {
  it.each([
    [0, "0.0 MB"],
    [1_572_864, "1.5 MB"],
    [1_048_575, "1.0 MB"],
    [104_858, "0.1 MB"],
    [52_428, "0.0 MB"],
    [10 * 1024 * 1024 * 1024, "10240.0 MB"],
    [Number.NaN, "0.0 MB"],
  ])("%d bytes read %s", (bytes, text) => {
    expect(cacheSizeText(bytes)).toBe(text);
  });
});

describe("reading a saved snapshot", () => {
  it.each([
    [
      '{"type":"image","content":"[图片]","mediaUrl":"/files/a.png","createdAt":"2026-01-02 10:00:00"}',
      { type: "image", content: "[图片]", mediaUrl: "/files/a.png", createdAt: "2026-01-02 10:00:00" },
    ],
    ['{"type":"voice","content":7}', { type: "voice", content: "7", mediaUrl: null, createdAt: "" }],
    ['{"content":"hi"}', { type: "text", content: "hi", mediaUrl: null, createdAt: "" }],
    ["just words, not JSON", { type: "text", content: "just words, not JSON", mediaUrl: null, createdAt: "" }],
    ['["a","b"]', { type: "text", content: '["a","b"]', mediaUrl: null, createdAt: "" }],
    ["42", { type: "text", content: "42", mediaUrl: null, createdAt: "" }],
    ["", { type: "text", content: "", mediaUrl: null, createdAt: "" }],
  ])("%s", (raw, snap) => {
    expect(readSnapshot(raw)).toEqual(snap);
  });

  it("reads a row without a conversation or sender", () => {
    const row = readFavorite({ id: 3, item_type: "moment", item_id: 9, conv_id: null, snapshot: "x", sender_name: null, created_at: "t" });
    expect(row).toMatchObject({ conv_id: null, sender_name: "" });
    const en = (k: "fav.fromMoments" | "fav.fromChat" | "fav.unknown") => translate("en-US", k);
    const zh = (k: "fav.fromMoments" | "fav.fromChat" | "fav.unknown") => translate("zh-CN", k);
    expect([sourceLabel(row.item_type, zh), senderLabel(row.sender_name, zh)]).toEqual(["朋友圈", "未知"]);
    expect([sourceLabel("message", zh), sourceLabel("message", en), senderLabel("", en)]).toEqual(["聊天", "Chat", "Unknown"]);
  });
});

describe("what copy takes", () => {
  const address = (p: string) => `https://svc${p}`;
  it.each([
    [{ type: "text", content: "hello" }, "hello"],
    [{ type: "image", content: "[Image]", mediaUrl: "/files/a.png" }, "https://svc/files/a.png"],
    [{ type: "file", content: "plan.pdf · 1.2MB", mediaUrl: "/files/p.pdf" }, "https://svc/files/p.pdf"],
    [{ type: "file", content: "plan.pdf · 1.2MB" }, "plan.pdf"],
    [{ type: "location", content: '{"label":"West Lake","lat":30.2431,"lng":120.15}' }, "West Lake 30.24310, 120.15000"],
    [{ type: "location", content: "not json" }, ""],
    [{ type: "voice", content: "3" }, "[Voice] 3″"],
  ])("%j", (s, text) => {
    setLanguage("en-US");
    expect(copyTextOf({ mediaUrl: null, createdAt: "", ...s }, address)).toBe(text);
  });
});
