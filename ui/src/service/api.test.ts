import { vi } from "vitest";

// A fake host behind window.__VORN_IPC__, with a store and a log of the commands it ran.
function fakeHost(kv: Record<string, string>, extra: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  const calls: string[] = [];
  window.__VORN_IPC__ = {
    invoke: async (cmd, args = {}) => {
      calls.push(cmd);
      if (cmd === "kv_get") return kv[args.key as string] ?? null;
      if (cmd === "kv_set") return void (kv[args.key as string] = args.value as string), null;
      if (cmd === "logout") return (delete kv.token, delete kv.user, null);
      if (cmd in extra) return extra[cmd](args);
      throw `unknown command ${cmd}`;
    },
    listen: async () => () => {},
  };
  return calls;
}

type Sent = { url: string; method: string; headers: Record<string, string>; body: unknown; signal?: AbortSignal | null };

function fakeFetch(respond: (s: Sent) => Response | Promise<Response>) {
  const sent: Sent[] = [];
  vi.stubGlobal("fetch", async (url: string, init: RequestInit = {}) => {
    const s = { url, method: init.method ?? "GET", headers: (init.headers ?? {}) as Record<string, string>, body: init.body, signal: init.signal };
    sent.push(s);
    return respond(s);
  });
  return sent;
}

const json = (status: number, body: unknown) => new Response(JSON.stringify(body), { status });

// An XMLHttpRequest the test drives by hand: progress, the answer, or nothing at all.
class FakeXhr {
  static last: FakeXhr | null = null;
  upload: { onprogress: ((e: { lengthComputable: boolean; loaded: number; total: number }) => void) | null } = { onprogress: null };
  onprogress: (() => void) | null = null;
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  status = 0;
  responseText = "";
  aborted = false;
  url = "";
  headers: Record<string, string> = {};
  constructor() {
    FakeXhr.last = this;
  }
  open(_method: string, url: string) {
    this.url = url;
  }
  setRequestHeader(k: string, v: string) {
    this.headers[k] = v;
  }
  send() {}
  abort() {
    this.aborted = true;
  }
  progress(loaded: number, total: number) {
    this.upload.onprogress?.({ lengthComputable: true, loaded, total });
  }
  answer(status: number, body: string) {
    this.status = status;
    this.responseText = body;
    this.onload?.();
  }
}

// Fresh modules per test: the forced re-login flag lives as long as the page. The request forms,
// the session and the uploads are tested as the one client they make together.
async function load() {
  vi.resetModules();
  const api = { ...(await import("./api")), ...(await import("./session")), ...(await import("./uploads")) };
  const alerts: string[] = [];
  let reloads = 0;
  api.page.alert = (t) => alerts.push(t);
  api.page.reload = () => void reloads++;
  return { api, alerts, reloads: () => reloads };
}

type Client = Awaited<ReturnType<typeof load>>["api"];

afterEach(() => vi.unstubAllGlobals());

describe("request forms", () => {
  it("authenticated: token and JSON type on every method, caller headers last", async () => {
    fakeHost({ token: "tk" });
    const sent = fakeFetch(() => json(200, {}));
    const { api } = await load();
    await api.authedRequest("/api/x", { method: "DELETE", headers: { "Content-Type": "text/plain", "X-A": "1" } });
    expect(sent[0].url).toBe(`${api.BASE}/api/x`);
    expect(sent[0].headers).toEqual({ "Content-Type": "text/plain", Authorization: "Bearer tk", "X-A": "1" });
  });

  it.each([
    ["plain with a token and a body", "plainRequest", { token: "tk" }, { a: 1 }, { Authorization: "Bearer tk", "Content-Type": "application/json" }],
    ["plain without a token or body", "plainRequest", {}, undefined, {}],
    ["anonymous never sends the token", "anonRequest", { token: "tk" }, { a: 1 }, { "Content-Type": "application/json" }],
    ["anonymous without a body", "anonRequest", { token: "tk" }, undefined, {}],
  ] as const)("%s", async (_n, form, kv, body, headers) => {
    fakeHost({ ...kv });
    const sent = fakeFetch(() => json(200, {}));
    const { api } = await load();
    await api[form]("/p", { method: "POST", body });
    expect(sent[0].headers).toEqual(headers);
    expect(sent[0].body).toBe(body === undefined ? undefined : JSON.stringify(body));
  });

  it("authenticated without a token fails at once, sends nothing and ends the session once", async () => {
    fakeHost({});
    const sent = fakeFetch(() => json(200, {}));
    const { api, alerts } = await load();
    await expect(api.authed("/api/moments?", "加载失败")).rejects.toThrow("Not signed in (/api/moments?)");
    await expect(api.authed("/api/polls/3", "加载失败")).rejects.toThrow("Not signed in (/api/polls/3)");
    await vi.waitFor(() => expect(alerts).toEqual(["Please sign in first (/api/moments?)"]));
    expect(sent).toHaveLength(0);
  });

  it("two 401 answers together log out once, alert once and reload once", async () => {
    const kv = { token: "tk", user: '{"id":"1"}' };
    const calls = fakeHost(kv);
    fakeFetch(() => json(401, { error: "token expired" }));
    const { api, alerts, reloads } = await load();
    const results = await Promise.allSettled([api.authed("/api/moments?", "加载失败"), api.authed("/api/polls/3", "加载失败")]);
    expect(results.map((r) => r.status)).toEqual(["rejected", "rejected"]);
    await vi.waitFor(() => expect(reloads()).toBe(1));
    expect(alerts).toEqual(["Your session has expired — please sign in again (/api/moments?)"]);
    expect(calls.filter((c) => c === "logout")).toHaveLength(1);
    // A later session-expired finds the re-login under way.
    await api.forceRelogin();
    expect(alerts).toHaveLength(1);
  });

  it("a plain request's 401 is an ordinary failure", async () => {
    fakeHost({ token: "tk" });
    fakeFetch(() => new Response("nope", { status: 401 }));
    const { api, alerts } = await load();
    await expect(api.plain("/api/users/search?q=al")).rejects.toThrow("HTTP 401");
    expect(alerts).toEqual([]);
  });
});

describe("reading answers", () => {
  it.each([
    ["login", (a: Client) => a.login("x", "y"), "HTTP 500"],
    ["plain form", (a: Client) => a.plain("/api/users/7"), "HTTP 500"],
    ["authenticated with the status as fallback", (a: Client) => a.authed("/api/conversations", a.httpStatus, { method: "POST" }), "HTTP 500"],
    ["other authenticated", (a: Client) => a.authed("/api/polls/3", "加载失败"), "加载失败"],
    ["upload", (a: Client) => a.uploadBlob(new Blob(["x"]), "image"), "Upload failed HTTP 500"],
  ])("a 500 with a non-JSON body fails %s with its fallback", async (_n, call, text) => {
    fakeHost({ token: "tk" });
    fakeFetch(() => new Response("<html>oops</html>", { status: 500 }));
    vi.stubGlobal("XMLHttpRequest", FakeXhr);
    FakeXhr.last = null;
    const { api } = await load();
    const result = call(api);
    if (_n === "upload") await vi.waitFor(() => FakeXhr.last!.answer(500, "<html>oops</html>"));
    // The text is the UI's own, not the service's words.
    await expect(result).rejects.toMatchObject({ message: text, status: 500, fromService: false });
  });

  it("prefers the body's error text", async () => {
    fakeHost({});
    fakeFetch(() => json(400, { error: "密码错误" }));
    const { api } = await load();
    await expect(api.login("alice", "bad")).rejects.toMatchObject({ message: "密码错误", status: 400, fromService: true });
  });

  it("login stores the session in the user's own store, then syncs", async () => {
    const kv: Record<string, string> = {};
    const calls = fakeHost(kv, { use_user: () => null, sync_all: () => null });
    const sent = fakeFetch(() => json(200, { token: "T", user: { id: "42", username: "al" } }));
    const { api } = await load();
    await api.login("  al ".trim(), " pw ");
    expect(JSON.parse(sent[0].body as string)).toEqual({ identifier: "al", password: " pw " });
    expect(calls).toEqual(["use_user", "kv_set", "kv_set", "sync_all"]);
    expect(kv).toEqual({ token: "T", user: '{"id":"42","username":"al"}' });
  });

  it("register stores the session without a sync", async () => {
    const calls = fakeHost({}, { use_user: () => null });
    fakeFetch(() => json(200, { token: "T", user: { id: "9", username: "new" } }));
    const { api } = await load();
    await api.register("new", "pw", "n@x", "123456");
    expect(calls).toEqual(["use_user", "kv_set", "kv_set"]);
  });
});

describe("nothing waits forever", () => {
  afterEach(() => vi.useRealTimers());

  // Answers that never come: no headers at all, or headers and a body that never ends.
  it.each([
    ["no answer", () => new Promise<Response>(() => {})],
    ["a body that never ends", () => new Response(new ReadableStream({ start() {} }), { status: 200 })],
  ])("a JSON call with %s fails after 15 s, not before", async (_n, respond) => {
    fakeHost({ token: "tk" });
    const sent = fakeFetch(respond as () => Response);
    const { api } = await load();
    vi.useFakeTimers();
    let outcome: unknown = "pending";
    api.authed("/api/moments?", "加载失败").then(
      () => (outcome = "answered"),
      (e) => (outcome = e),
    );
    await vi.advanceTimersByTimeAsync(14_900);
    expect(outcome).toBe("pending");
    await vi.advanceTimersByTimeAsync(200);
    expect(outcome).toBeInstanceOf(api.TimeoutError);
    expect((outcome as Error).message).toBe("The service didn't answer in time — try again");
    expect(sent).toHaveLength(1);
    // The request is dropped too, a body still being read included.
    expect(sent[0].signal?.aborted).toBe(true);
  });

  it("a call its caller dropped ends at once and aborts the request", async () => {
    fakeHost({ token: "tk" });
    let seen: AbortSignal | undefined;
    vi.stubGlobal("fetch", (_url: string, init: RequestInit) => {
      seen = init.signal ?? undefined;
      return new Promise<Response>(() => {});
    });
    const { api } = await load();
    const ctl = new AbortController();
    const call = api.plain("/api/users/7", { signal: ctl.signal });
    await vi.waitFor(() => expect(seen).toBeDefined());
    ctl.abort();
    await expect(call).rejects.toMatchObject({ name: "AbortError" });
    expect(seen!.aborted).toBe(true);
  });

  it("an upload goes on while bytes move, reports its progress, and fails once it stalls", async () => {
    fakeHost({ token: "tk" });
    vi.stubGlobal("XMLHttpRequest", FakeXhr);
    const { api } = await load();
    vi.useFakeTimers();
    const shares: number[] = [];
    let outcome: unknown = "pending";
    api.uploadBlob(new Blob(["x"]), "file", "pdf", { onProgress: (s) => shares.push(s), stallMs: 1_000 }).then(
      (v) => (outcome = v),
      (e) => (outcome = e),
    );
    await vi.advanceTimersByTimeAsync(0);
    const xhr = FakeXhr.last!;
    expect(xhr.url).toBe(`${api.BASE}/api/files?kind=file&ext=pdf`);
    expect(xhr.headers).toEqual({ Authorization: "Bearer tk" });
    // Five seconds in all, but never a second without progress.
    for (let i = 1; i <= 5; i++) {
      await vi.advanceTimersByTimeAsync(900);
      xhr.progress(i * 10, 100);
    }
    expect(outcome).toBe("pending");
    expect(shares).toEqual([0.1, 0.2, 0.3, 0.4, 0.5]);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(outcome).toBeInstanceOf(api.TimeoutError);
    expect(xhr.aborted).toBe(true);
  });

  it("an upload answers the stored path", async () => {
    fakeHost({});
    vi.stubGlobal("XMLHttpRequest", FakeXhr);
    const { api } = await load();
    FakeXhr.last = null;
    const up = api.uploadBlob(new Blob(["x"]), "image");
    await vi.waitFor(() => expect(FakeXhr.last?.url).toContain("kind=image"));
    FakeXhr.last!.answer(200, JSON.stringify({ url: "/files/a.jpg" }));
    expect(await up).toBe("/files/a.jpg");
    expect(FakeXhr.last!.headers).toEqual({});
  });
});

describe("media addresses", () => {
  it("uses absolute addresses as they are and puts the service in front of paths", async () => {
    fakeHost({});
    const { api } = await load();
    expect(api.mediaSrc("https://cdn.example/a.jpg")).toBe("https://cdn.example/a.jpg");
    expect(api.mediaSrc("/files/a.jpg")).toBe(`${api.BASE}/files/a.jpg`);
  });

  it("memoises cached files only, as asset addresses", async () => {
    let cached: string | null = null;
    const calls = fakeHost({}, { get_cached_media: () => cached });
    const { api } = await load();
    expect(await api.resolveMediaSrc("/files/a b.jpg")).toBe(`${api.BASE}/files/a b.jpg`);
    cached = "/home/u/.local/share/pub.vorn.client/media-1/a b#1.jpg";
    const local = await api.resolveMediaSrc("/files/a b.jpg");
    expect(local).toBe("asset://localhost/home/u/.local/share/pub.vorn.client/media-1/a%20b%231.jpg");
    cached = null;
    expect(await api.resolveMediaSrc("/files/a b.jpg")).toBe(local);
    expect(calls.filter((c) => c === "get_cached_media")).toHaveLength(2);
  });
});
