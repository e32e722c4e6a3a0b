import { BackStack, makeBackHandler, type BackView } from "./back";

function view(over: Partial<BackView> = {}) {
  const calls: string[] = [];
  const v: BackView = {
    profileOpen: false,
    closeProfile: () => calls.push("profile"),
    conversationOpen: false,
    closeConversation: () => calls.push("conversation"),
    authorFilter: false,
    clearAuthorFilter: () => calls.push("author"),
    onChats: true,
    goChats: () => calls.push("chats"),
    showToast: () => calls.push("toast"),
    ...over,
  };
  return { v, calls };
}

describe("back stack", () => {
  it("asks the newest layer first and stops at the first that takes the press", () => {
    const s = new BackStack();
    const seen: string[] = [];
    s.register("a", () => (seen.push("a"), true));
    s.register("b", () => (seen.push("b"), false));
    s.register("c", () => (seen.push("c"), false));
    expect(s.run()).toBe(true);
    expect(seen).toEqual(["c", "b", "a"]);
  });

  it("replaces a handler in place and forgets unregistered ones", () => {
    const s = new BackStack();
    const seen: string[] = [];
    s.register("a", () => (seen.push("a1"), false));
    s.register("b", () => (seen.push("b"), false));
    s.register("a", () => (seen.push("a2"), false));
    s.run();
    expect(seen).toEqual(["b", "a2"]);
    s.unregister("b");
    s.unregister("a");
    expect(s.run()).toBe(false);
  });
});

describe("hardware back", () => {
  it("closes one thing per press in the fixed order", () => {
    const { v, calls } = view({ profileOpen: true, conversationOpen: true, authorFilter: true, onChats: false });
    const back = makeBackHandler(new BackStack(), () => v);
    expect(back()).toBe(true);
    v.profileOpen = false;
    expect(back()).toBe(true);
    v.conversationOpen = false;
    expect(back()).toBe(true);
    v.authorFilter = false;
    expect(back()).toBe(true);
    expect(calls).toEqual(["profile", "conversation", "author", "chats"]);
  });

  it("lets an open layer take the press before the shell", () => {
    const stack = new BackStack();
    stack.register("chat", () => true);
    const { v, calls } = view({ conversationOpen: true });
    expect(makeBackHandler(stack, () => v)()).toBe(true);
    expect(calls).toEqual([]);
  });

  it("on the bare chats screen shows the toast, and a second press within 2 s leaves", () => {
    let clock = 10_000;
    const { v, calls } = view();
    const back = makeBackHandler(new BackStack(), () => v, () => clock);
    expect(back()).toBe(true);
    clock += 1999;
    expect(back()).toBe(false);
    expect(calls).toEqual(["toast"]);
    // The leaving press is forgotten: the next one starts over with the toast.
    clock += 100;
    expect(back()).toBe(true);
    clock += 2000;
    expect(back()).toBe(true);
    expect(calls).toEqual(["toast", "toast", "toast"]);
  });
});
