import type { LocalMessage } from "../host/bridge";
import { setLanguage } from "../base/i18n";
import { localMessage } from "../testFixtures";
import {
  aiErrorText,
  buildRequest,
  endpointAfterChoice,
  groupedProviders,
  newRequestToken,
  providerHints,
  quoteText,
  seedFor,
  summaryCount,
  transcript,
} from "./aiRules";

let nextId = 1;
const msg = (over: Partial<LocalMessage>) => localMessage({ id: nextId++, sender_id: "u2", ...over });
const nameOf = (m: LocalMessage) => (m.sender_id === "me" ? "You" : "Bob");

beforeEach(() => setLanguage("en-US"));

describe("failure text", () => {
  const generic = "Request failed. Check the endpoint, key and model name.";
  it.each([
    ["provider words in detail", { code: "key_invalid", detail: '{"error":"bad key"}' }, '{"error":"bad key"}'],
    ["message when the detail is empty", { code: "network", detail: "", message: "offline" }, "offline"],
    ["generic when neither", { code: "server", detail: "" }, generic],
    ["generic for no_key", { code: "no_key", detail: "" }, generic],
    ["generic for no_model", { code: "no_model", detail: "" }, generic],
    ["generic for empty_reply", { code: "empty_reply", detail: "" }, generic],
    ["an Error's message", new Error("host bridge unavailable"), "host bridge unavailable"],
    ["a bare text", "未登录", "未登录"],
    ["nothing usable", null, generic],
  ])("%s", (_name, failure, text) => {
    expect(aiErrorText(failure)).toBe(text);
  });

  it("follows the interface language", () => {
    setLanguage("zh-CN");
    expect(aiErrorText({ code: "no_key", detail: "" })).toBe("请求失败，请检查服务商地址、密钥和型号。");
  });
});

describe("what the actions send", () => {
  it.each([
    [0, 10],
    [3, 10],
    [10, 10],
    [57, 57],
    [200, 200],
    [500, 200],
    [Number.NaN, 10],
  ])("unread %d summarises the last %d messages", (unread, n) => {
    expect(summaryCount(unread)).toBe(n);
  });

  it("takes the last N loaded messages, then drops recalled and burnt ones", () => {
    const list = [
      msg({ content: "too old" }),
      msg({ content: "first kept", sender_id: "me" }),
      msg({ content: "recalled", recalledAt: "2026-01-01 10:01:00" }),
      msg({ content: "burnt", burnedAt: "2026-01-01 10:02:00" }),
      msg({ content: "last" }),
    ];
    expect(transcript(list, 4, nameOf)).toBe("You: first kept\nBob: last");
  });

  it("writes each kind of message in the same brackets in every language", () => {
    const list = [
      msg({ type: "image", content: "[Image]" }),
      msg({ type: "voice", content: "7" }),
      msg({ type: "file", content: "report.pdf · 1.2MB" }),
      msg({ type: "location", content: '{"label":"Home","lat":1,"lng":2}' }),
      msg({ type: "poll", content: "p-9" }),
      msg({ type: "chain", content: "Lunch?" }),
      msg({ type: "text", content: "line one\nline two" }),
    ];
    expect(transcript(list, 200, nameOf).split("\n")).toEqual([
      "Bob: [图片]",
      "Bob: [语音 7″]",
      "Bob: [文件 report.pdf · 1.2MB]",
      "Bob: [位置]",
      "Bob: [投票]",
      "Bob: Lunch?",
      "Bob: line one",
      "line two",
    ]);
  });

  it("gives an empty transcript when every message in the window is gone", () => {
    expect(transcript([msg({ content: "x", recalledAt: "t" })], 10, nameOf)).toBe("");
  });

  it("cuts a quoted message to its first 4,000 characters", () => {
    const long = "a".repeat(3999) + "b" + "c".repeat(1000);
    expect(quoteText(long)).toBe("a".repeat(3999) + "b");
    expect(quoteText("short")).toBe("short");
    // Characters, not UTF-16 units: an emoji on the edge stays whole.
    const emoji = "😀".repeat(4001);
    expect(Array.from(quoteText(emoji))).toHaveLength(4000);
    expect(quoteText(emoji)).toBe("😀".repeat(4000));
  });

  it("puts the instruction, a blank line and the body in one user message", () => {
    expect(seedFor("ai.sysExplain", "hello")).toEqual([
      { role: "user", content: "Explain the meaning and context of the message below:\n\nhello" },
    ]);
  });
});

describe("the request", () => {
  it("sends the system prompt, the non-empty panel messages and the new text", () => {
    const panel = [
      { role: "user", content: "seed" },
      { role: "assistant", content: "" },
      { role: "assistant", content: "answer" },
    ];
    expect(buildRequest("be brief", panel, "more")).toEqual([
      { role: "system", content: "be brief" },
      { role: "user", content: "seed" },
      { role: "assistant", content: "answer" },
      { role: "user", content: "more" },
    ]);
    expect(buildRequest(undefined, [], "hi")).toEqual([{ role: "user", content: "hi" }]);
  });

  it("makes a token of the time in base 36 and six random base-36 characters", () => {
    const digits = [0, 0.5, 0.99, 0.1, 0.2, 0.3];
    let i = 0;
    const token = newRequestToken(1_700_000_000_000, () => digits[i++]);
    expect(token).toBe("ai" + (1_700_000_000_000).toString(36) + "0i" + "z" + "37a");
    expect(newRequestToken()).toMatch(/^ai[0-9a-z]{8,}[0-9a-z]{6}$/);
    expect(newRequestToken()).not.toBe(newRequestToken());
  });
});

describe("the provider choice", () => {
  it("groups China first, then international, then custom, each in table order", () => {
    const groups = groupedProviders();
    expect(groups.map((g) => g.group)).toEqual(["cn", "intl", "custom"]);
    expect(groups[0].providers[0].id).toBe("deepseek");
    expect(groups[1].providers.map((p) => p.id)).toEqual(["openai", "google", "xai", "anthropic", "mistral", "openrouter"]);
    expect(groups[2].providers.map((p) => p.id)).toEqual(["custom"]);
    expect(groups.flatMap((g) => g.providers)).toHaveLength(17);
  });

  it.each([
    ["deepseek", { keyPage: true, noList: false, aggregate: false, mainland: false }],
    ["google", { keyPage: true, noList: true, aggregate: false, mainland: true }],
    ["openrouter", { keyPage: true, noList: false, aggregate: true, mainland: true }],
    ["siliconflow", { keyPage: true, noList: false, aggregate: true, mainland: false }],
    ["custom", { keyPage: false, noList: false, aggregate: false, mainland: false }],
    ["my-proxy", { keyPage: false, noList: false, aggregate: false, mainland: true }],
  ])("%s", (id, want) => {
    const h = providerHints(id);
    expect({ ...h, keyPage: h.keyPage !== null }).toEqual(want);
  });

  it("replaces the endpoint with a known provider's base and keeps it otherwise", () => {
    expect(endpointAfterChoice("moonshot", "https://mine/v1")).toBe("https://api.moonshot.cn/v1");
    expect(endpointAfterChoice("custom", "https://mine/v1")).toBe("");
    expect(endpointAfterChoice("unknown", "https://mine/v1")).toBe("https://mine/v1");
  });
});
