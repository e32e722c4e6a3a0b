import type { HostEvent } from "./bridge";
import { deltaFor, on, readNotice, typingApplies } from "./events";

// A bridge whose subscriptions answer only when the test says so.
function slowBridge() {
  const handlers = new Map<string, (e: HostEvent) => void>();
  const answers: (() => void)[] = [];
  const ended: string[] = [];
  window.__VORN_IPC__ = {
    invoke: async () => null,
    listen: (event, handler) =>
      new Promise((resolve) => {
        handlers.set(event, handler);
        answers.push(() => resolve(() => void ended.push(event)));
      }),
  };
  const emit = (event: string, payload: unknown) => handlers.get(event)?.({ event, payload });
  const answerAll = async () => {
    answers.splice(0).forEach((a) => a());
    await Promise.resolve();
    await Promise.resolve();
  };
  return { emit, answerAll, ended };
}

afterEach(() => {
  delete window.__VORN_IPC__;
});

it("hands the handler the payload of its own event until it ends", async () => {
  const bridge = slowBridge();
  const seen: unknown[] = [];
  const end = on("ai-delta", (d) => seen.push(d.text));
  await bridge.answerAll();
  bridge.emit("ai-delta", { token: "t", text: "Hel" });
  bridge.emit("peer-typing", { conversation_id: "c" });
  end();
  bridge.emit("ai-delta", { token: "t", text: "lo" });
  expect(seen).toEqual(["Hel"]);
  expect(bridge.ended).toEqual(["ai-delta"]);
});

it("ends a subscription the bridge answers only after the screen went away, and shows it nothing", async () => {
  const bridge = slowBridge();
  const seen: unknown[] = [];
  const end = on("db-updated", (p) => seen.push(p));
  end();
  bridge.emit("db-updated", null);
  await bridge.answerAll();
  expect(bridge.ended).toEqual(["db-updated"]);
  expect(seen).toEqual([]);
});

it("survives a page without a bridge", () => {
  const end = on("session-expired", () => {});
  expect(() => end()).not.toThrow();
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
