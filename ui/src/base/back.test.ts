import { BackStack, makeBackHandler, makeEscapeHandler, type BackView } from "./back";

// The shell's walk: a profile sheet, the open conversation, then whatever else it closes.
function view(open: { profile?: boolean; conversation?: boolean; onChats?: boolean } = {}) {
  const calls: string[] = [];
  const state = { profile: false, conversation: false, onChats: true, ...open };
  const v: BackView = {
    get steps() {
      return [
        { open: state.profile, close: () => calls.push("profile") },
        { open: state.conversation, close: () => calls.push("conversation") },
      ];
    },
    get onChats() {
      return state.onChats;
    },
    goChats: () => calls.push("chats"),
    showToast: () => calls.push("toast"),
  };
  return { v, calls, state };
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
    const { v, calls, state } = view({ profile: true, conversation: true, onChats: false });
    const back = makeBackHandler(new BackStack(), () => v);
    expect(back()).toBe(true);
    state.profile = false;
    expect(back()).toBe(true);
    state.conversation = false;
    expect(back()).toBe(true);
    expect(calls).toEqual(["profile", "conversation", "chats"]);
  });

  it("lets an open layer take the press before the shell", () => {
    const stack = new BackStack();
    stack.register("chat", () => true);
    const { v, calls } = view({ conversation: true });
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

describe("Esc", () => {
  it("closes the newest layer, then the shell's steps, one per press, and never leaves the screen", () => {
    const stack = new BackStack();
    let menuOpen = true;
    stack.register("menu", () => (menuOpen ? ((menuOpen = false), true) : false));
    const { v, calls, state } = view({ profile: true, conversation: true, onChats: false });
    const escape = makeEscapeHandler(stack, () => v);
    expect(escape()).toBe(true);
    expect(menuOpen).toBe(false);
    expect(calls).toEqual([]);
    expect(escape()).toBe(true);
    state.profile = false;
    expect(escape()).toBe(true);
    state.conversation = false;
    // Nothing open: the key is left alone, with neither a screen change nor the leaving toast.
    expect(escape()).toBe(false);
    expect(escape()).toBe(false);
    expect(calls).toEqual(["profile", "conversation"]);
  });
});
