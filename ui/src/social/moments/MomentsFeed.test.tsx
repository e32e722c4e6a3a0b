import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { vi } from "vitest";
import type { User } from "../../service/session";
import { setLanguage } from "../../base/i18n";
import { fakeShell, installFakeIpc } from "../../testFixtures";
import { updateDraft } from "./momentDraft";
import { MomentsFeed } from "./MomentsFeed";
import { answerConfirmsWith } from "../../widgets/Confirm";

// Pictures "compress" to themselves unless their name says they cannot be read.
vi.mock("../../base/image", () => ({
  compressImage: async (f: File) => {
    if (f.name.startsWith("bad")) throw new Error("cannot decode");
    return f;
  },
}));

const me: User = { id: "1", username: "alice", nickname: "Alice", avatar_url: "" };
const bob = { id: "2", username: "bob", nickname: "Bob", avatar_url: "" };

const moment = (id: number, over: Record<string, unknown> = {}) => ({
  id,
  author: bob,
  content: `post ${id}`,
  images: [] as string[],
  created_at: new Date(Date.now() - 120_000).toISOString(),
  liked: false,
  like_count: 0,
  comment_count: 0,
  ...over,
});

type Answer = [number, unknown] | Promise<[number, unknown]>;
interface Sent {
  req: string;
  body: unknown;
}

// The service by method and path; every request is recorded with its JSON body.
function fakeService(answer: (req: string, body: unknown) => Answer) {
  const sent: Sent[] = [];
  vi.stubGlobal("fetch", async (url: string, init: RequestInit = {}) => {
    const req = `${init.method ?? "GET"} ${url.replace(/^https?:\/\/[^/]+/, "")}`;
    const body = typeof init.body === "string" ? JSON.parse(init.body) : init.body;
    sent.push({ req, body });
    const [status, json] = await answer(req, body);
    return new Response(JSON.stringify(json), { status });
  });
  return sent;
}

function fakeHost(kv: Record<string, string> = {}) {
  return installFakeIpc((cmd, args) => {
    if (cmd === "kv_get") return args.key === "token" ? "tk" : (kv[args.key as string] ?? null);
    if (cmd === "kv_set") return void (kv[args.key as string] = args.value as string), null;
    return null;
  });
}

// The shared fake shell, with its log at hand.
const shell = () => {
  const { shell: actions, log } = fakeShell();
  return Object.assign(actions, { log });
};

const notifs = { unread: 0, open: () => {}, set: () => {} };
const settle = () => act(async () => {});
const alerts: string[] = [];
let confirmAnswer = true;
const confirms: string[] = [];

function show(author: User | null = null, actions = shell()) {
  const r = render(<MomentsFeed user={me} shell={actions} notifs={notifs} author={author} />);
  return { ...r, actions };
}

const cards = () => [...document.querySelectorAll(".moment-card")].map((c) => c.querySelector(".moment-text")?.textContent ?? "");
const card = (text: string) =>
  [...document.querySelectorAll<HTMLElement>(".moment-card")].find((c) => c.querySelector(".moment-text")?.textContent === text)!;
const feedGets = (sent: Sent[]) => sent.filter((s) => s.req.startsWith("GET /api/moments?")).map((s) => s.req.slice(4));

beforeEach(() => {
  setLanguage("en-US");
  alerts.length = 0;
  confirms.length = 0;
  confirmAnswer = true;
  vi.stubGlobal("alert", (t: string) => alerts.push(t));
  answerConfirmsWith((t: string) => (confirms.push(t), confirmAnswer));
  updateDraft(me.id, () => ({ text: "", images: [] }));
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  answerConfirmsWith(null);
});

describe("loading the feed", () => {
  it("shows the cached first page at once, replaces it with the service's, caches that and hands its images to the media cache", async () => {
    const kv = { moments_cache: JSON.stringify({ moments: [moment(3, { content: "cached" })], has_more: false }) };
    const host = fakeHost(kv);
    let release!: () => void;
    const held = new Promise<void>((r) => (release = r));
    const fresh = { moments: [moment(5, { images: ["/files/a.jpg", "/files/b.jpg"] }), moment(4)], has_more: true };
    fakeService(async (req) => (req === "GET /api/moments?" ? (await held, [200, fresh]) : [200, {}]));
    show();
    await settle();
    expect(cards()).toEqual(["cached"]);

    release();
    await settle();
    expect(cards()).toEqual(["post 5", "post 4"]);
    expect(JSON.parse(kv.moments_cache).moments.map((m: { id: number }) => m.id)).toEqual([5, 4]);
    expect(host.of("download_media").map((a) => a.url)).toEqual(expect.arrayContaining(["/files/a.jpg", "/files/b.jpg"]));
    expect(screen.getByRole("button", { name: "Load more" })).toBeTruthy();
  });

  it("keeps the cached page when the service cannot be reached, and ignores an unreadable cache", async () => {
    fakeHost({ moments_cache: JSON.stringify({ moments: [moment(3, { content: "offline copy" })], has_more: true }) });
    vi.stubGlobal("fetch", async () => {
      throw new TypeError("Failed to fetch");
    });
    show();
    await settle();
    expect(cards()).toEqual(["offline copy"]);
    expect(alerts).toEqual([]);

    cleanup();
    fakeHost({ moments_cache: "{broken" });
    fakeService(() => [200, { moments: [] }]);
    show();
    await settle();
    expect(screen.getByText("Nothing here — tap + to post the first")).toBeTruthy();
  });

  it("tells why an empty feed could not load and tries again on request", async () => {
    fakeHost({});
    let down = true;
    fakeService(() => (down ? [503, { error: "moments are resting" }] : [200, { moments: [moment(4)] }]));
    show();
    await settle();
    // The service's own text, under the lead that says whose words they are.
    expect(screen.getByText("The service answered: moments are resting")).toBeTruthy();
    expect(screen.queryByText("Nothing here — tap + to post the first")).toBeNull();
    down = false;
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    await settle();
    expect(cards()).toEqual(["post 4"]);
    expect(screen.queryByRole("button", { name: "Retry" })).toBeNull();
  });

  it("says its own fallback, not as the service's words, when the failed answer has no text", async () => {
    fakeHost({});
    fakeService(() => [502, {}]);
    show();
    await settle();
    expect(document.querySelector(".moments-failure > div")?.textContent).toBe("Couldn't load");
  });

  it("loads the page before the last shown moment, adds only new ones, and leaves later pages out of the cache", async () => {
    const kv: Record<string, string> = {};
    fakeHost(kv);
    const sent = fakeService((req) => {
      if (req === "GET /api/moments?") return [200, { moments: [moment(9), moment(8)], has_more: true }];
      if (req === "GET /api/moments?before_id=8") return [200, { moments: [moment(8), moment(7)], has_more: false }];
      return [404, {}];
    });
    show();
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Load more" }));
    await settle();
    expect(cards()).toEqual(["post 9", "post 8", "post 7"]);
    expect(screen.queryByRole("button", { name: "Load more" })).toBeNull();
    expect(feedGets(sent)).toEqual(["/api/moments?", "/api/moments?before_id=8"]);
    expect(JSON.parse(kv.moments_cache).moments).toHaveLength(2);
  });

  it("switches to Mine with its own cache, and drops an answer that arrives for the view left behind", async () => {
    const kv = { moments_cache_mine: JSON.stringify({ moments: [moment(2, { author: me, content: "my cached" })], has_more: false }) };
    fakeHost(kv);
    let releaseAll!: () => void;
    const slowAll = new Promise<void>((r) => (releaseAll = r));
    const sent = fakeService(async (req) => {
      if (req === "GET /api/moments?") return await slowAll, [200, { moments: [moment(50, { content: "everybody's" })] }];
      if (req === "GET /api/moments?mine=true") return [200, { moments: [moment(6, { author: me, content: "mine fresh" })] }];
      return [404, {}];
    });
    show();
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "All" }));
    await settle();
    expect(cards()).toEqual(["mine fresh"]);
    releaseAll();
    await settle();
    expect(cards()).toEqual(["mine fresh"]);
    expect(kv).not.toHaveProperty("moments_cache");
    expect(screen.getByRole("button", { name: "Mine" })).toBeTruthy();
    expect(feedGets(sent)).toEqual(["/api/moments?", "/api/moments?mine=true"]);
  });

  it("shows one author under their name with a way back, and asks the service for that author only", async () => {
    fakeHost({});
    const sent = fakeService(() => [200, { moments: [] }]);
    const { actions } = show(bob);
    await settle();
    expect(screen.getByRole("heading", { name: "Bob" })).toBeTruthy();
    expect(screen.getByText("No posts yet")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "New Post" })).toBeNull();
    expect(feedGets(sent)).toEqual(["/api/moments?author=2"]);
    fireEvent.click(screen.getByRole("button", { name: "Back" }));
    expect(actions.log).toEqual(["moments:"]);
  });

  it("opens an author's view from a card's avatar or name", async () => {
    fakeHost({});
    fakeService(() => [200, { moments: [moment(3)] }]);
    const { actions } = show();
    await settle();
    // The avatar and the name.
    for (const b of within(card("post 3")).getAllByRole("button", { name: "Bob" })) fireEvent.click(b);
    expect(actions.log).toEqual(["moments:2", "moments:2"]);
  });
});

describe("acting on moments", () => {
  it("likes and unlikes with the answered state, the count following", async () => {
    fakeHost({});
    let liked = false;
    fakeService((req) => {
      if (req === "GET /api/moments?") return [200, { moments: [moment(3, { like_count: 1, liked: true })] }];
      if (req === "POST /api/moments/3/like") return [200, { liked: (liked = !liked) }];
      return [404, {}];
    });
    show();
    await settle();
    const likeButton = () => within(card("post 3")).getByRole("button", { pressed: true });
    expect(likeButton().textContent).toBe("♥ 1");
    // The service says unliked: the count drops to nothing shown.
    liked = true;
    fireEvent.click(likeButton());
    await settle();
    expect(within(card("post 3")).getByRole("button", { pressed: false }).textContent).toBe("♡");
  });

  it("shows the service's like count, not its own guess, and a double tap sends one toggle", async () => {
    fakeHost({});
    const sent = fakeService((req) => {
      if (req === "GET /api/moments?") return [200, { moments: [moment(3, { like_count: 1 })] }];
      // Others liked it meanwhile: the service counts 7 with this one.
      if (req === "POST /api/moments/3/like") return [200, { liked: true, like_count: 7 }];
      return [404, {}];
    });
    show();
    await settle();
    const button = within(card("post 3")).getByRole("button", { pressed: false });
    fireEvent.click(button);
    fireEvent.click(button);
    await settle();
    expect(within(card("post 3")).getByRole("button", { pressed: true }).textContent).toBe("♥ 7");
    expect(sent.filter((s) => s.req.endsWith("/like"))).toHaveLength(1);
  });

  it("deletes an own moment only after the confirmation, and never offers it on others'", async () => {
    fakeHost({});
    const sent = fakeService((req) => {
      if (req === "GET /api/moments?") return [200, { moments: [moment(4, { author: me, content: "mine" }), moment(3)] }];
      return [200, {}];
    });
    show();
    await settle();
    expect(within(card("post 3")).queryByRole("button", { name: "Delete" })).toBeNull();
    confirmAnswer = false;
    fireEvent.click(within(card("mine")).getByRole("button", { name: "Delete" }));
    await settle();
    expect(sent.some((s) => s.req.startsWith("DELETE"))).toBe(false);
    confirmAnswer = true;
    fireEvent.click(within(card("mine")).getByRole("button", { name: "Delete" }));
    await settle();
    expect(confirms).toEqual(["Delete this post?", "Delete this post?"]);
    expect(sent.at(-1)!.req).toBe("DELETE /api/moments/4");
    expect(cards()).toEqual(["post 3"]);
  });

  it("reports a refused delete with the service's text and keeps the card", async () => {
    fakeHost({});
    fakeService((req) =>
      req.startsWith("DELETE") ? [403, { error: "not your moment" }] : [200, { moments: [moment(4, { author: me, content: "mine" })] }],
    );
    show();
    await settle();
    fireEvent.click(within(card("mine")).getByRole("button", { name: "Delete" }));
    await settle();
    expect(alerts).toEqual(["The service answered: not your moment"]);
    expect(cards()).toEqual(["mine"]);
  });
  it("reports a refused delete without a text in the page's language", async () => {
    fakeHost({});
    fakeService((req) => (req.startsWith("DELETE") ? [500, {}] : [200, { moments: [moment(4, { author: me, content: "mine" })] }]));
    show();
    await settle();
    fireEvent.click(within(card("mine")).getByRole("button", { name: "Delete" }));
    await settle();
    expect(alerts).toEqual(["Delete failed"]);
    expect(cards()).toEqual(["mine"]);
  });
});

describe("the comment drawer", () => {
  const comments = [
    { id: 11, author: { id: "2", username: "bob", nickname: "Bob" }, content: "nice", reply_to_username: "" },
    { id: 12, author: { id: "1", username: "alice", nickname: "Alice" }, content: "thanks", reply_to_username: "Bob" },
  ];

  it("replies to a tapped comment, sends a plain one with null, counts both on the card and deletes own comments", async () => {
    fakeHost({});
    const sent = fakeService((req) => {
      if (req === "GET /api/moments?") return [200, { moments: [moment(3, { comment_count: 2 })] }];
      if (req === "GET /api/moments/3/comments") return [200, { comments }];
      return [201, {}];
    });
    show();
    await settle();
    fireEvent.click(within(card("post 3")).getByRole("button", { name: "Comments 2" }));
    await settle();
    const drawer = screen.getByRole("dialog", { name: "Comments" });
    expect(within(drawer).getByText("Comments (2)")).toBeTruthy();
    expect([...drawer.querySelectorAll(".comment-body")].map((b) => b.textContent)).toEqual(["Bob: nice", "Alice Reply Bob: thanks"]);
    // Only the own comment can be deleted under someone else's moment.
    expect(within(drawer).getAllByRole("button", { name: "Delete" })).toHaveLength(1);

    fireEvent.click(within(drawer).getByText("nice"));
    const input = within(drawer).getByPlaceholderText("Reply to Bob…");
    fireEvent.change(input, { target: { value: "  me too  " } });
    fireEvent.keyDown(input, { key: "Enter" });
    await settle();
    fireEvent.change(within(drawer).getByPlaceholderText("Comment…"), { target: { value: "plain" } });
    fireEvent.click(within(drawer).getByRole("button", { name: "Send" }));
    await settle();
    fireEvent.change(within(drawer).getByPlaceholderText("Comment…"), { target: { value: "   " } });
    fireEvent.click(within(drawer).getByRole("button", { name: "Send" }));
    await settle();
    const posts = sent.filter((s) => s.req === "POST /api/moments/3/comments").map((s) => s.body);
    expect(posts).toEqual([
      { content: "me too", reply_to_comment_id: 11 },
      { content: "plain", reply_to_comment_id: null },
    ]);
    expect(within(card("post 3")).getByRole("button", { name: "Comments 4" })).toBeTruthy();

    fireEvent.click(within(drawer).getByRole("button", { name: "Delete" }));
    await settle();
    expect(sent.at(-1)!.req).toBe("DELETE /api/moments/comments/12");
    expect(within(drawer).queryByText("thanks")).toBeNull();
    expect(within(drawer).getByText("Comments (1)")).toBeTruthy();
    expect(within(card("post 3")).getByRole("button", { name: "Comments 3" })).toBeTruthy();
  });

  it("shows the moment's detail from its text, likes there too, and lets the author remove any comment", async () => {
    fakeHost({});
    fakeService((req) => {
      if (req === "GET /api/moments?") return [200, { moments: [moment(4, { author: me, content: "my trip", comment_count: 5 })] }];
      if (req === "GET /api/moments/4/comments") return [200, { comments }];
      if (req === "POST /api/moments/4/like") return [200, { liked: true }];
      return [200, {}];
    });
    show();
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "my trip" }));
    await settle();
    const drawer = screen.getByRole("dialog", { name: "Details" });
    // The heading counts what loaded, not the card's count.
    expect(within(drawer).getByText("Comments (2)")).toBeTruthy();
    expect(within(drawer).getAllByRole("button", { name: "Delete" })).toHaveLength(2);
    fireEvent.click(within(drawer).getByRole("button", { name: "Like" }));
    await settle();
    expect(within(drawer).getByRole("button", { name: "Like 1" })).toBeTruthy();
    expect(within(card("my trip")).getByRole("button", { name: "Like 1" })).toBeTruthy();
  });
});

describe("the composer", () => {
  const file = (name: string) => new File(["x"], name, { type: "image/png" });
  const pickFiles = (files: File[]) =>
    fireEvent.change(document.querySelector('.moment-composer input[type="file"]')!, { target: { files } });

  function uploading() {
    let n = 0;
    return fakeService((req) => {
      if (req.startsWith("POST /api/files?kind=image")) return [200, { url: `/files/p${++n}.jpg` }];
      if (req === "GET /api/moments?") return [200, { moments: [] }];
      if (req === "POST /api/moments") return [201, {}];
      return [404, {}];
    });
  }

  it("uploads only what fits beside nine, hides the add tile when full, and publishes images without text", async () => {
    const host = fakeHost({});
    const sent = uploading();
    show();
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "New Post" }));
    const dialog = screen.getByRole("dialog", { name: "New Post" });
    pickFiles([file("a.png"), file("b.png"), file("c.png"), file("d.png")]);
    await settle();
    pickFiles(Array.from({ length: 12 }, (_, i) => file(`x${i}.png`)));
    await settle();
    expect(sent.filter((s) => s.req.startsWith("POST /api/files"))).toHaveLength(9);
    expect(dialog.querySelectorAll(".composer-tile img")).toHaveLength(9);
    expect(within(dialog).queryByRole("button", { name: "Add images" })).toBeNull();

    fireEvent.click(within(dialog).getAllByRole("button", { name: "Remove image" })[0]);
    expect(within(dialog).getByRole("button", { name: "Add images" })).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "Post" }));
    await settle();
    const post = sent.find((s) => s.req === "POST /api/moments")!;
    expect(post.body).toEqual({ content: "", image_urls: ["/files/p2.jpg", "/files/p3.jpg", "/files/p4.jpg", "/files/p5.jpg", "/files/p6.jpg", "/files/p7.jpg", "/files/p8.jpg", "/files/p9.jpg"] });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(host.of("download_media").map((a) => a.url)).toContain("/files/p9.jpg");
    expect(feedGets(sent)).toEqual(["/api/moments?", "/api/moments?"]);
  });

  it("drops a batch with a picture that fails but keeps earlier ones, refuses an empty post, and keeps the draft when closed", async () => {
    fakeHost({});
    const sent = uploading();
    show();
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "New Post" }));
    pickFiles([file("a.png")]);
    await settle();
    pickFiles([file("b.png"), file("bad.png")]);
    await settle();
    expect(alerts).toEqual(["Failed to process image: cannot decode"]);
    expect(document.querySelectorAll(".composer-tile img")).toHaveLength(1);

    fireEvent.click(screen.getByRole("button", { name: "Remove image" }));
    fireEvent.change(screen.getByPlaceholderText("What's on your mind…"), { target: { value: "   " } });
    fireEvent.click(screen.getByRole("button", { name: "Post" }));
    expect(alerts.at(-1)).toBe("Write something or pick an image");
    expect(sent.some((s) => s.req === "POST /api/moments")).toBe(false);

    fireEvent.change(screen.getByPlaceholderText("What's on your mind…"), { target: { value: "draft" } });
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    fireEvent.click(screen.getByRole("button", { name: "New Post" }));
    expect((screen.getByPlaceholderText("What's on your mind…") as HTMLTextAreaElement).value).toBe("draft");
  });

  it("keeps the composer and its content when publishing fails", async () => {
    fakeHost({});
    fakeService((req) => (req === "POST /api/moments" ? [400, { error: "too long" }] : [200, { moments: [] }]));
    show();
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "New Post" }));
    fireEvent.change(screen.getByPlaceholderText("What's on your mind…"), { target: { value: "hello" } });
    fireEvent.click(screen.getByRole("button", { name: "Post" }));
    await settle();
    expect(alerts).toEqual(["The service answered: too long"]);
    expect((screen.getByPlaceholderText("What's on your mind…") as HTMLTextAreaElement).value).toBe("hello");
  });

  it("shows a published moment from the answer at once, even when the reload after it fails", async () => {
    fakeHost({});
    let gets = 0;
    const sent = fakeService((req) => {
      if (req === "GET /api/moments?") return ++gets === 1 ? [200, { moments: [moment(3)] }] : [503, {}];
      if (req === "POST /api/moments") return [201, moment(9, { author: { ...me }, content: "fresh" })];
      return [404, {}];
    });
    show();
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "New Post" }));
    fireEvent.change(screen.getByPlaceholderText("What's on your mind…"), { target: { value: " fresh " } });
    fireEvent.click(screen.getByRole("button", { name: "Post" }));
    fireEvent.click(screen.getByRole("button", { name: "Post" }));
    await settle();
    await settle();
    expect(sent.filter((s) => s.req === "POST /api/moments")).toHaveLength(1);
    expect(gets).toBe(2);
    expect(cards()).toEqual(["fresh", "post 3"]);
    expect(alerts).toEqual([]);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("keeps the draft across a tab switch, with a picture that finished uploading after the tab was left", async () => {
    fakeHost({});
    let finish!: () => void;
    fakeService((req) => {
      if (req.startsWith("POST /api/files")) return new Promise((resolve) => (finish = () => resolve([200, { url: "/files/late.jpg" }])));
      return [200, { moments: [] }];
    });
    show();
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "New Post" }));
    fireEvent.change(screen.getByPlaceholderText("What's on your mind…"), { target: { value: "half written" } });
    pickFiles([file("a.png")]);
    await settle();
    expect(screen.getByRole("status").textContent).toBe("Uploading… 0%");
    // The tab is left while the picture is still on its way.
    cleanup();
    await act(async () => finish());
    await settle();
    show();
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "New Post" }));
    expect((screen.getByPlaceholderText("What's on your mind…") as HTMLTextAreaElement).value).toBe("half written");
    expect(document.querySelectorAll(".composer-tile img")).toHaveLength(1);
  });
});
