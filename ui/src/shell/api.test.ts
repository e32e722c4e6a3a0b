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

type Sent = { url: string; method: string; headers: Record<string, string>; body: unknown };

function fakeFetch(respond: (s: Sent) => Response | Promise<Response>) {
  const sent: Sent[] = [];
  vi.stubGlobal("fetch", async (url: string, init: RequestInit = {}) => {
    const s = { url, method: init.method ?? "GET", headers: (init.headers ?? {}) as Record<string, string>, body: init.body };
    sent.push(s);
    return respond(s);
  });
  return sent;
}

const json = (status: number, body: unknown) => new Response(JSON.stringify(body), { status });

// A fresh module per test: the forced re-login flag lives as long as the page.
async function load() {
  vi.resetModules();
  const api = await import("./api");
  const alerts: string[] = [];
  let reloads = 0;
  api.page.alert = (t) => alerts.push(t);
  api.page.reload = () => void reloads++;
  return { api, alerts, reloads: () => reloads };
}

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
    ["login", (a: typeof import("./api")) => a.login("x", "y"), "HTTP 500"],
    ["plain form", (a: typeof import("./api")) => a.plain("/api/users/7"), "HTTP 500"],
    ["authenticated with the status as fallback", (a: typeof import("./api")) => a.authed("/api/conversations", a.httpStatus, { method: "POST" }), "HTTP 500"],
    ["other authenticated", (a: typeof import("./api")) => a.authed("/api/polls/3", "加载失败"), "加载失败"],
    ["upload", (a: typeof import("./api")) => a.uploadBlob(new Blob(["x"]), "image"), "Upload failed HTTP 500"],
  ])("a 500 with a non-JSON body fails %s with its fallback", async (_n, call, text) => {
    fakeHost({ token: "tk" });
    fakeFetch(() => new Response("<html>oops</html>", { status: 500 }));
    const { api } = await load();
    await expect(call(api)).rejects.toThrow(new Error(text));
  });

  it("prefers the body's error text", async () => {
    fakeHost({});
    fakeFetch(() => json(400, { error: "密码错误" }));
    const { api } = await load();
    await expect(api.login("alice", "bad")).rejects.toThrow(new Error("密码错误"));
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
