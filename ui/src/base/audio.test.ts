import { makePlayableSrc, playableSrc, type CopyEnv } from "./audio";

const ASSET = "asset://localhost/home/u/.local/share/pub.vorn.client/media-7/a%20b.m4a";

// What fetch() answers, reduced to what a read uses (the test DOM's Blob cannot be a body).
const reply = (blob: Blob, status = 200) => ({ ok: status >= 200 && status < 300, status, blob: async () => blob }) as unknown as Response;

function env(answer: (url: string) => Promise<Response> = async () => reply(new Blob(["voice"], { type: "audio/mp4" }))) {
  const fetched: string[] = [];
  const made: Blob[] = [];
  const revoked: string[] = [];
  const e: CopyEnv = {
    fetch: (url) => {
      fetched.push(url);
      return answer(url);
    },
    createObjectURL: (blob) => {
      made.push(blob);
      return `blob:vorn://localhost/${made.length}`;
    },
    revokeObjectURL: (url) => void revoked.push(url),
  };
  return { e, fetched, made, revoked };
}

describe("playableSrc", () => {
  it.each([
    ["the service's address", "http://127.0.0.1:8091/files/v.m4a"],
    ["an https address", "https://chat.example.com/files/v.webm"],
    ["an object URL", "blob:vorn://localhost/1"],
    ["nothing", ""],
    ["a path that only mentions asset", "http://127.0.0.1:8091/files/asset:x.m4a"],
  ])("passes %s through without reading it", async (_n, src) => {
    const t = env();
    expect(await makePlayableSrc(t.e)(src)).toBe(src);
    expect(t.fetched).toEqual([]);
  });

  it("plays a cached file from one in-memory copy of its bytes and type", async () => {
    const t = env();
    const play = makePlayableSrc(t.e);
    const [a, b] = await Promise.all([play(ASSET), play(ASSET)]);
    expect(a).toBe("blob:vorn://localhost/1");
    expect(await play(ASSET.replace("asset:", "ASSET:"))).toBe("blob:vorn://localhost/2");
    expect(b).toBe(a);
    expect(await play(ASSET)).toBe(a);
    expect(t.fetched).toEqual([ASSET, ASSET.replace("asset:", "ASSET:")]);
    expect(t.made[0].type).toBe("audio/mp4");
    expect(await t.made[0].text()).toBe("voice");
  });

  it.each([
    ["a refused read", () => Promise.resolve(reply(new Blob(["Forbidden"]), 403))],
    ["a failed read", () => Promise.reject(new TypeError("Load failed"))],
  ])("keeps the address after %s and reads again next time", async (_n, failure) => {
    let calls = 0;
    const t = env(async (url) => (++calls === 1 ? failure() : reply(new Blob([url]))));
    const play = makePlayableSrc(t.e);
    expect(await play(ASSET)).toBe(ASSET);
    expect(t.made).toEqual([]);
    expect(await play(ASSET)).toBe("blob:vorn://localhost/1");
    expect(t.fetched).toEqual([ASSET, ASSET]);
  });

  it("lets go of the least recently played copy beyond the limit", async () => {
    const t = env();
    const play = makePlayableSrc(t.e, 2);
    const one = await play(ASSET + "?1");
    const two = await play(ASSET + "?2");
    await play(ASSET + "?1"); // played again: now the most recent
    await play(ASSET + "?3");
    await Promise.resolve();
    expect(t.revoked).toEqual([two]);
    expect(await play(ASSET + "?1")).toBe(one);
    expect(await play(ASSET + "?2")).toBe("blob:vorn://localhost/4"); // read anew
    expect(t.fetched.filter((u) => u.endsWith("?2"))).toHaveLength(2);
  });

  it("reads through the page's own fetch and object URLs", async () => {
    const fetchMock = vi.fn(async () => reply(new Blob(["x"], { type: "audio/mp4" })));
    vi.stubGlobal("fetch", fetchMock);
    const create = vi.spyOn(URL, "createObjectURL").mockReturnValue("blob:vorn://localhost/page");
    try {
      expect(await playableSrc(ASSET)).toBe("blob:vorn://localhost/page");
      expect(await playableSrc("http://127.0.0.1:8091/files/v.m4a")).toBe("http://127.0.0.1:8091/files/v.m4a");
      expect(fetchMock).toHaveBeenCalledTimes(1);
      expect(create).toHaveBeenCalledTimes(1);
    } finally {
      vi.unstubAllGlobals();
      create.mockRestore();
    }
  });
});
