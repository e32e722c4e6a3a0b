import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { vi } from "vitest";
import { fakeShellHost } from "../testFixtures";
import { dropPictureStyle, PICTURE_KEY, PICTURE_MAX_CHARS, PICTURE_QUIET_MS, PICTURE_STYLE_ID, pictureOf, showsFirstScreen } from "./firstScreen";
import { setLanguage } from "../base/i18n";
import { Shell } from "./Shell";
import { stylesheet } from "./styles";

const chat = (id: string, name: string, text: string) => ({
  id, type: "single", name, unread: 0, last_message_text: text, last_message_at: null,
  muted: false, pinned: false, memberCount: 2, avatar_url: null,
});

// A signed-in host whose stored list the test changes; every picture written is kept.
function signedInHost() {
  const lists: Record<string, unknown[]> = { local_conversations: [chat("c1", "Bob", "see you")] };
  const host = fakeShellHost({ token: "tk", user: JSON.stringify({ id: "1", username: "alice" }) }, null, lists);
  return {
    setList: (l: ReturnType<typeof chat>[]) => (lists.local_conversations = l),
    emit: host.emit,
    pictures: () => host.of("kv_set").filter((a) => a.key === PICTURE_KEY).map((a) => JSON.parse(a.value as string) as { html: string; css: string }),
  };
}

const pass = (ms: number) => act(async () => vi.advanceTimersByTime(ms));
const settle = () =>
  act(async () => {
    for (let i = 0; i < 20; i++) await Promise.resolve();
  });

// Signed in, the first session started and its sync answered: the list is loaded.
async function loadedShell() {
  const host = signedInHost();
  render(<Shell />);
  await settle();
  await pass(300);
  await settle();
  return host;
}

beforeEach(() => {
  setLanguage("en-US");
  vi.useFakeTimers();
  vi.stubGlobal("fetch", async () => new Response("{}", { status: 404 }));
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("the first screen's picture", () => {
  it.each([
    [{}, true],
    [{ screen: "contacts" }, false],
    [{ selectedId: "c1" }, false],
    [{ layersOpen: true }, false],
    [{ search: "bo" }, false],
    [{ loaded: false }, false],
  ])("is taken of the list with nothing open: %o -> %s", (over, shown) => {
    expect(showsFirstScreen({ screen: "chats", selectedId: null, layersOpen: false, search: "", loaded: true, ...over })).toBe(shown);
  });

  it("is written once the loaded list has been still, again only when it changed", async () => {
    const host = await loadedShell();
    await pass(PICTURE_QUIET_MS - 100);
    expect(host.pictures()).toHaveLength(0);
    await pass(100);
    expect(host.pictures()).toHaveLength(1);
    const [first] = host.pictures();
    expect(first.css).toBe(stylesheet);
    const kept = document.createElement("div");
    kept.innerHTML = first.html;
    expect(kept.firstElementChild?.outerHTML).toBe(document.querySelector(".shell")?.outerHTML);
    expect(kept.querySelector(".conv-list")?.textContent).toContain("Bob");

    // Drawn again the same: nothing new to keep.
    await host.emit("db-updated");
    await settle();
    await pass(PICTURE_QUIET_MS * 2);
    expect(host.pictures()).toHaveLength(1);

    host.setList([chat("c2", "Carol", "new one"), chat("c1", "Bob", "see you")]);
    await host.emit("db-updated");
    await settle();
    await pass(PICTURE_QUIET_MS);
    expect(host.pictures()).toHaveLength(2);
    expect(host.pictures()[1].html).toContain("Carol");
  });

  it("is not taken while a chat is open, and is taken again once it is closed", async () => {
    const host = await loadedShell();
    fireEvent.click(document.querySelector(".conv-row")!);
    await settle();
    host.setList([chat("c1", "Bob", "changed while reading")]);
    await host.emit("db-updated");
    await settle();
    await pass(PICTURE_QUIET_MS * 3);
    expect(host.pictures()).toHaveLength(0);

    await act(async () => void fireEvent.keyDown(window, { key: "Escape" }));
    await settle();
    await pass(PICTURE_QUIET_MS);
    expect(host.pictures()).toHaveLength(1);
    expect(host.pictures()[0].html).toContain("changed while reading");
    expect(host.pictures()[0].html).not.toContain("chat-view");
  });

  it("keeps only images from the media cache, and nothing too large to be worth carrying", () => {
    const el = document.createElement("div");
    el.innerHTML = '<img class="avatar" src="asset://localhost/m/a.png" alt=""><img class="avatar" src="http://svc/files/b.png" alt="">';
    expect(JSON.parse(pictureOf(el, "p{}")!)).toEqual({
      html: '<div><img class="avatar" src="asset://localhost/m/a.png" alt=""><img class="avatar" alt=""></div>',
      css: "p{}",
    });
    // The page's own drawing is left as it was.
    expect(el.querySelectorAll("img")[1].getAttribute("src")).toBe("http://svc/files/b.png");
    el.textContent = "x".repeat(PICTURE_MAX_CHARS);
    expect(pictureOf(el, "")).toBeNull();
  });

  it("leaves its stylesheet to the script's own once replaced", () => {
    const picture = document.createElement("style");
    picture.id = PICTURE_STYLE_ID;
    const own = document.createElement("style");
    document.head.append(picture, own);
    dropPictureStyle();
    expect(document.getElementById(PICTURE_STYLE_ID)).toBeNull();
    expect(own.isConnected).toBe(true);
    own.remove();
  });
});
