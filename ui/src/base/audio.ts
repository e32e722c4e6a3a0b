// The address the shared audio element is given for a media address.
//
// Cached files are served on the window's asset scheme. Images load from it, but the Linux web
// view's media player refuses that scheme (the element fails with "source not supported"), so a
// voice message from the cache would never play. The page itself may read the file, so it plays
// an in-memory copy instead: one object URL per address, kept while it is among the most recently
// used. Any other address (the service's, a blob: or data: one) is passed through unchanged.

export interface CopyEnv {
  fetch: (url: string) => Promise<Response>;
  createObjectURL: (blob: Blob) => string;
  revokeObjectURL: (url: string) => void;
}

// Voice notes are small, but a long session can play many; older copies are let go.
export const COPY_LIMIT = 32;

const ASSET = /^asset:/i;

export function makePlayableSrc(env: CopyEnv, limit = COPY_LIMIT): (src: string) => Promise<string> {
  // Insertion order is use order: a hit moves its address to the end.
  const copies = new Map<string, Promise<string>>();

  const copy = async (src: string): Promise<string> => {
    const res = await env.fetch(src);
    if (!res.ok) throw new Error(`HTTP ${res.status}`);
    return env.createObjectURL(await res.blob());
  };

  const letGo = () => {
    while (copies.size > limit) {
      const [oldest, url] = copies.entries().next().value as [string, Promise<string>];
      copies.delete(oldest);
      url.then(env.revokeObjectURL, () => {});
    }
  };

  return async (src: string) => {
    if (!ASSET.test(src)) return src;
    let url = copies.get(src);
    if (url) {
      copies.delete(src);
    } else {
      url = copy(src);
      // A failed read is not remembered: the next tap tries again.
      url.catch(() => {
        if (copies.get(src) === url) copies.delete(src);
      });
    }
    copies.set(src, url);
    letGo();
    try {
      return await url;
    } catch {
      // The element then fails as it would have; the chat view ignores playback errors.
      return src;
    }
  };
}

let shared: ((src: string) => Promise<string>) | null = null;

export async function playableSrc(src: string): Promise<string> {
  shared ??= makePlayableSrc({
    fetch: (url) => fetch(url),
    createObjectURL: (blob) => URL.createObjectURL(blob),
    revokeObjectURL: (url) => URL.revokeObjectURL(url),
  });
  return shared(src);
}
